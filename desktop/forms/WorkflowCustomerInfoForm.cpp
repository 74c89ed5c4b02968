/*
 * Builds and runs a modal dialog with line edits for a customer's company name, identity number
 * and client number, plus OK and Cancel. Execute copies a TWorkflowCompanyInfoRec into the edits,
 * runs the dialog, and writes the edits back only when it is accepted. keyPressEvent keeps Escape
 * from rejecting the dialog.
 */
#include "desktop/forms/WorkflowCustomerInfoForm.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/framework/ResourceStrings.h"

namespace jov {

TWorkflowCompanyInfoForm::TWorkflowCompanyInfoForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ResStr("SCustomerInfoCaption", "Customer information"));
  // A fixed-size dialog frame with a title and a close box only.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);  // owned by this dialog, as every child below
  auto* form = new QFormLayout;
  layout->addLayout(form);
  CompanyNameEdit = new QLineEdit(this);
  CompanySSNEdit = new QLineEdit(this);
  ClientIDEdit = new QLineEdit(this);
  // Wide enough for a company's full name, and the box for its caption.
  CompanyNameEdit->setMinimumWidth(CompanyNameEdit->fontMetrics().averageCharWidth() * 42);
  form->addRow(new QLabel(ResStr("SCustomerInfoCompanyName", "Company name:"), this), CompanyNameEdit);
  form->addRow(new QLabel(ResStr("SCustomerInfoCompanySSN", "Company SSN:"), this), CompanySSNEdit);
  form->addRow(new QLabel(ResStr("SCustomerInfoClientId", "Client number:"), this), ClientIDEdit);
  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  layout->addWidget(bevel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OkButton = new QPushButton(ResStr("SOkButton", "OK"), this);
  CancelButton = new QPushButton(ResStr("SCancelButton", "Cancel"), this);
  // OK is the default button, so Enter in any edit accepts the dialog.
  OkButton->setDefault(true);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TWorkflowCompanyInfoForm::keyPressEvent(QKeyEvent* event) {
  // The dialog's Cancel is not bound to Escape: a stray Escape must not throw away the typing.
  if (event->key() == Qt::Key_Escape) {
    // The event is accepted and not passed on, so QDialog never turns Escape into reject.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TWorkflowCompanyInfoForm::Execute(TWorkflowCompanyInfoRec& record, QWidget* parent) {
  // The form lives on the stack and is destroyed, with its child widgets, when Execute returns.
  TWorkflowCompanyInfoForm form(parent);
  form.CompanyNameEdit->setText(record.CompanyName);
  form.CompanySSNEdit->setText(record.CompanySSN);
  form.ClientIDEdit->setText(record.ClientId);
  // Nothing has been written to the record at this point, so a rejected dialog leaves it exactly
  // as the caller passed it.
  if (form.exec() != QDialog::Accepted) return false;
  record.CompanyName = form.CompanyNameEdit->text();
  record.CompanySSN = form.CompanySSNEdit->text();
  record.ClientId = form.ClientIDEdit->text();
  return true;
}

}  // namespace jov
