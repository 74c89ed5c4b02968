#pragma once

#include <QDialog>
#include <QStringList>

#include "shared/framework/JovDate.h"

class QDateEdit;
class QPushButton;

namespace jov {

// Edits the first and last day of one financial year; OK only for a period that ends after it
// starts and overlaps none of the other years.
class TWfAddModifyPeriodForm : public QDialog {
  Q_OBJECT

 public:
  // Index -1 adds a year (the dates proposed follow the newest year, Years newest first); another
  // index changes that year, starting from the dates given. True when the user confirmed a free
  // period; StartDate and EndDate then hold it.
  static bool Execute(const QStringList& years, int index, TDateTime& startDate, TDateTime& endDate,
                      QWidget* parent = nullptr);

  TWfAddModifyPeriodForm(const QStringList& years, int index, QWidget* parent = nullptr);
  void SetDates(TDateTime start, TDateTime end);
  TDateTime StartDate() const;
  TDateTime EndDate() const;
  // The proposed dates of a new year after the years (newest first).
  static void DefaultDates(const QStringList& years, TDateTime& start, TDateTime& end);
  // Closes with OK when the period is acceptable; otherwise tells the user why and stays open.
  void OKButtonClick();

  QDateEdit* StartDateTimePicker() const { return startPicker_; }
  QDateEdit* EndDateTimePicker() const { return endPicker_; }
  QPushButton* OKButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const QStringList& years_;
  int index_;
  QDateEdit* startPicker_ = nullptr;
  QDateEdit* endPicker_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace jov
