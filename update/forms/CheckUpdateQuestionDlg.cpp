/*
 * Builds the question asked before an automatic update check: a message, a "Don't ask me again"
 * box, and Yes and No buttons that end the dialog with their Result codes. The box only sets
 * AskAgain, which the caller reads after the dialog closes. Title is read when the dialog is
 * shown, so it must be set before show or exec; an empty Title keeps the general message.
 */
#include "update/forms/CheckUpdateQuestionDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/framework/ResourceStrings.h"

namespace jov {

TCheckUpdateQuestionDlg::TCheckUpdateQuestionDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SUpdateQuestionCaption", "Update question"));
  auto* layout = new QVBoxLayout(this);  // owned by this dialog
  QuestionLabel =
      new QLabel(ResStr("SUpdateQuestionDefault",
                        "Do you want to check for updates on your application? \r\nThis will connect you "
                        "to the internet if you are not already connected."),
                 this);
  layout->addWidget(QuestionLabel);
  auto* buttons = new QHBoxLayout();  // owned by the layout below
  DontAskCheck = new QCheckBox(ResStr("SUpdateDontAskAgain", "&Don't ask me again"), this);
  YesButton = new QPushButton(ResStr("SYesButton", "Yes"), this);
  NoButton = new QPushButton(ResStr("SNoButton", "No"), this);
  buttons->addWidget(DontAskCheck);
  buttons->addStretch();
  buttons->addWidget(YesButton);
  buttons->addWidget(NoButton);
  layout->addLayout(buttons);
  // Enter answers Yes unless focus is on another button.
  YesButton->setDefault(true);
  connect(YesButton, &QPushButton::clicked, this, [this] { done(Yes); });
  connect(NoButton, &QPushButton::clicked, this, [this] { done(No); });
  // AskAgain is always the opposite of the tick, so it stays true when the box is never touched.
  connect(DontAskCheck, &QCheckBox::toggled, this, [this](bool ticked) { AskAgain = !ticked; });
}

void TCheckUpdateQuestionDlg::showEvent(QShowEvent* event) {
  // Replaces the default question with one naming Title. An empty Title leaves the text set in the
  // constructor.
  if (!Title.isEmpty())
    QuestionLabel->setText(
        ResStr("SUpdateQuestion",
               "Do you want to check for updates on %1?\r\nThis will connect you to the internet if "
               "you are not already connected.")
            .arg(Title));
  QDialog::showEvent(event);
}

}  // namespace jov
