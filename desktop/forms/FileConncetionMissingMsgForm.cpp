/*
 * Shows the explanation of why a command needs a connected program file, and asks the user whether
 * to go on. The dialog only builds its widgets; ShowFileConnectionMissing fills the read-only
 * text, runs the dialog modally and turns its result into a bool. OK is wired to accept and Cancel
 * to reject, so the dialog has no state of its own.
 */
#include "desktop/forms/FileConncetionMissingMsgForm.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/framework/ResourceStrings.h"

namespace jov {

// The text is looked up through ResStr under "SFileConnectionMissing", with this English text as
// the default argument.
QString FileConnectionMissingText() {
  return ResStr("SFileConnectionMissing",
                "This command access a program.\n\n"
                "For the command to work a file for this program needs to be connected to the Workflow "
                "process.\n\n"
                "Choose \"Yes\" to open the program and open a current project or create a new.\n\n"
                "Then open the workflow within the program and select the userdata file for the workflow to "
                "connect the files.\n\n"
                "After that you can work with the workflow within the program or from the stand-alone "
                "Workflow as you wish.");
}

TFileConncetionMissingMsgDlg::TFileConncetionMissingMsgDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SFileConnectionMissingCaption", "No connected file"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);  // owned by this dialog, as every child below
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  // With no frame and no filled viewport, the read-only memo reads as part of the dialog rather
  // than as an edit box.
  Memo1->viewport()->setAutoFillBackground(false);
  Memo1->setMinimumSize(420, 220);
  layout->addWidget(Memo1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKButton = new QPushButton(ResStr("SFileConnectionMissingYes", "Yes, continue"), this);
  CancelButton = new QPushButton(ResStr("SFileConnectionMissingNo", "No, don't start"), this);
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  // Only OK reaches accept; Cancel, the close box and Escape all end in reject, which
  // ShowFileConnectionMissing reads as No.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool ShowFileConnectionMissing(QWidget* parent) {
  TFileConncetionMissingMsgDlg dialog(parent);
  // The text is set after construction and before exec, so the dialog never shows an empty memo.
  dialog.Memo1->setPlainText(FileConnectionMissingText());
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace jov
