#pragma once

#include <QDialog>

#include "server/storage/TemplateNameDialog.h"

class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;

namespace jov {

// The naming dialog's form: a name box with the existing user templates to pick from, an optional
// description box, OK and Cancel.
class TNoSelectTemplateFileNameForm : public QDialog, public ITemplateNameView {
  Q_OBJECT

 public:
  explicit TNoSelectTemplateFileNameForm(QWidget* parent = nullptr);

  void SetNameItems(const QStringList& items) override;
  void HideDescription() override;
  void SetNameText(const QString& text) override;
  QString NameText() const override;
  QString DescriptionText() const override;
  bool ShowModal() override;

  QComboBox* TemplateNameComboBox() const { return nameBox_; }
  QGroupBox* DescriptionGroupBox() const { return descriptionBox_; }
  QPlainTextEdit* DescriptionMemo() const { return memo_; }
  QPushButton* OKButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 private:
  QComboBox* nameBox_ = nullptr;
  QGroupBox* descriptionBox_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace jov
