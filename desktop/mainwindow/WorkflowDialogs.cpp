/*
 * Opens each dialog the workflow manager asks for over owner_. owner_ is a QPointer, so after the
 * owner widget is destroyed the dialogs get a null parent instead of a dangling one.
 * MainWindowDisabled reports whether a modal dialog or a popup is active; it does not check the
 * window's enabled state.
 */
#include "desktop/mainwindow/WorkflowDialogs.h"

#include <QApplication>

#include "desktop/documents/ExternalDocumentDialogs.h"
#include "desktop/forms/FileConncetionMissingMsgForm.h"
#include "desktop/forms/FileDialogs.h"
#include "desktop/forms/WorkflowCustomerInfoForm.h"

namespace jov {

bool WorkflowDialogs::EditCompanyInfo(TWorkflowCompanyInfoRec& record) {
  return TWorkflowCompanyInfoForm::Execute(record, owner_);
}

bool WorkflowDialogs::ShowFileConnectionMissing() { return jov::ShowFileConnectionMissing(owner_); }

QString WorkflowDialogs::OpenFileName() {
  FileDialogRequest request;
  request.mustExist = true;
  // Only an existing file can be chosen.
  return UsedFileDialogs().OpenFile(owner_, request);
}

bool WorkflowDialogs::AttachExternalFile(const QString& fileName, QString& description, bool& asLink) {
  return TExternalDocumentAddFileForm::Execute(fileName, description, asLink, owner_);
}

bool WorkflowDialogs::MainWindowDisabled() {
  return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr;
}

}  // namespace jov
