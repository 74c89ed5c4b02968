#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace jov {

// "Select active year": the project's financial years, newest first, with Add, Modify and Delete.
// Every change reaches the server at once between two saves of the project file; closing without
// a selection makes the year that was active at the start active again.
class TWfModifyYearsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TWfModifyYearsForm(QWidget* parent = nullptr);

  // Reads the active year and lists the years, the first selected.
  void Setup(const QString& userDataFileName, const QString& projectId);
  // Lists the years again and selects the entry at Index when there is one.
  void Fill(int index);
  void AddButtonClick();
  void ModifyButtonClick();
  void DeleteButtonClick();
  // Makes the year that was active at the start active again, between two saves.
  void RestoreActiveYear();
  // The selected year's period text; empty when nothing is selected.
  QString SelectedPeriod() const;

  const QStringList& Years() const { return years_; }
  const QString& ActivePeriod() const { return activePeriod_; }
  QListWidget* YearListBox() const { return yearListBox_; }
  QPushButton* SelectButton() const { return selectButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QPushButton* AddButton() const { return addButton_; }
  QPushButton* ModifyButton() const { return modifyButton_; }
  QPushButton* DeleteButton() const { return deleteButton_; }

 private:
  void Save();
  int SelectedIndex() const;

  QString userDataFileName_;
  QString projectId_;
  QString activePeriod_;
  QStringList years_;
  QListWidget* yearListBox_ = nullptr;
  QPushButton* selectButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* modifyButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
};

// Runs the years dialog. True, with Period the selected year, when the user pressed Select with a
// year selected; otherwise False, Period untouched, and the year active at the start is active
// again. Server failures while it opens or closes reach the caller.
bool SelectActiveYear(const QString& userDataFileName, const QString& projectId, QString& period,
                      QWidget* parent = nullptr);

}  // namespace jov
