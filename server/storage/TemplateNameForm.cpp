/*
 * Builds the Qt form behind ITemplateNameView, so the naming dialog's logic can drive it through
 * the view methods. The form has three parts: a fixed-height group with an editable name
 * drop-down, a fixed-height description group holding a plain-text box, and a button panel with OK
 * and Cancel. The dialog has a fixed size, and HideDescription shrinks that size rather than
 * letting a layout resize it.
 */
#include "server/storage/TemplateNameForm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/framework/ResourceStrings.h"

namespace jov {
namespace {

constexpr int kClientWidth = 298;
constexpr int kClientHeight = 221;
constexpr int kGeneralHeight = 65;
constexpr int kDescriptionHeight = 121;
constexpr int kPanelHeight = 29;

}  // namespace

TNoSelectTemplateFileNameForm::TNoSelectTemplateFileNameForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("STemplateNameCaption", "Lagre mal"));
  QFont formFont(QStringLiteral("Tahoma"));
  formFont.setPixelSize(11);
  setFont(formFont);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* general = new QGroupBox(ResStr("STemplateNameGeneral", " Generelt: "), this);
  general->setObjectName(QStringLiteral("GeneralGroupBox"));
  general->setFixedHeight(kGeneralHeight);
  auto* generalLayout = new QHBoxLayout(general);
  auto* label = new QLabel(ResStr("STemplateNameLabel", "Navn:"), general);
  label->setObjectName(QStringLiteral("Label3"));
  nameBox_ = new QComboBox(general);
  nameBox_->setObjectName(QStringLiteral("TemplateNameComboBox"));
  nameBox_->setEditable(true);
  // Text typed into the box is never added to the list on Enter, so the list holds only what
  // SetNameItems gave.
  nameBox_->setInsertPolicy(QComboBox::NoInsert);
  label->setBuddy(nameBox_);
  generalLayout->addWidget(label);
  generalLayout->addWidget(nameBox_, 1);
  layout->addWidget(general);

  descriptionBox_ = new QGroupBox(ResStr("STemplateNameDescription", " Beskrivelse: "), this);
  descriptionBox_->setObjectName(QStringLiteral("DescriptionGroupBox"));
  descriptionBox_->setFixedHeight(kDescriptionHeight);
  auto* descriptionLayout = new QVBoxLayout(descriptionBox_);
  memo_ = new QPlainTextEdit(descriptionBox_);
  memo_->setObjectName(QStringLiteral("DescriptionMemo"));
  descriptionLayout->addWidget(memo_);
  layout->addWidget(descriptionBox_);
  layout->addStretch(1);

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFixedHeight(kPanelHeight);
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(4, 2, 4, 2);
  panelLayout->addStretch(1);
  okButton_ = new QPushButton(ResStr("STemplateNameOk", "OK"), panel);
  okButton_->setObjectName(QStringLiteral("OKButton"));
  // Enter anywhere in the form presses OK.
  okButton_->setDefault(true);
  cancelButton_ = new QPushButton(ResStr("STemplateNameCancel", "&Avbryt"), panel);
  cancelButton_->setObjectName(QStringLiteral("CancelButton"));
  panelLayout->addWidget(okButton_);
  panelLayout->addWidget(cancelButton_);
  layout->addWidget(panel);
  // OK accepts and Cancel rejects, which is the result ShowModal reads back from exec.
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

  // The user cannot resize the form; HideDescription is the only place that changes this size.
  setFixedSize(kClientWidth, kClientHeight);
}

void TNoSelectTemplateFileNameForm::SetNameItems(const QStringList& items) {
  // clear() also wipes the edit text, so a name already typed or proposed is saved here and put
  // back after the new list.
  const QString text = nameBox_->currentText();
  nameBox_->clear();
  nameBox_->addItems(items);
  nameBox_->setEditText(text);
}

void TNoSelectTemplateFileNameForm::HideDescription() {
  // Without this guard a second call would shrink the form again, for example from 221 to 100 and
  // then to -21.
  if (descriptionBox_->isHidden()) return;
  descriptionBox_->hide();
  // From the starting size this gives 221 - 121 = 100 pixels high.
  setFixedSize(width(), height() - kDescriptionHeight);
}

void TNoSelectTemplateFileNameForm::SetNameText(const QString& text) { nameBox_->setEditText(text); }

QString TNoSelectTemplateFileNameForm::NameText() const { return nameBox_->currentText(); }

QString TNoSelectTemplateFileNameForm::DescriptionText() const { return memo_->toPlainText(); }

bool TNoSelectTemplateFileNameForm::ShowModal() { return exec() == QDialog::Accepted; }

}  // namespace jov
