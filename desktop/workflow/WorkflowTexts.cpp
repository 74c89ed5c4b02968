/*
 * Builds the desktop's workflow message texts, each by passing ResStr a key and an English text
 * and filling any %1 and %2 with QString::arg. The keys of the first five carry the numbers of
 * DesktopNumber (4330 to 4334); the last three keys carry no number.
 */
#include "desktop/workflow/WorkflowTexts.h"

#include "shared/framework/ResourceStrings.h"

namespace jov::msg {

QString ServerStopped() {
  return ResStr("SMsg4330ServerStopped",
                "The workflow server has stopped. Changes made since the last save can not be saved. "
                "Please restart the program.");
}

QString OpenCopyFailed(const QString& source, const QString& target) {
  // The two-argument arg fills %1 with source and %2 with target in one pass, so a source path
  // that itself contains "%2" is not filled a second time.
  return ResStr("SMsg4331OpenCopyFailed", "The file %1 could not be copied to %2.").arg(source, target);
}

QString NotADocument(const QString& fileName) {
  return ResStr("SMsg4332NotADocument",
                "The file %1 is a program or a script and is not opened from the workflow.")
      .arg(fileName);
}

QString CloseWithoutSaving(const QString& error) {
  // The error sits on its own line followed by a blank line; for the error "disk full" the text
  // reads "...saved:\ndisk full\n\nClose...".
  return ResStr("SMsg4333CloseWithoutSaving",
                "The project could not be saved:\n%1\n\nClose the program without saving the project?")
      .arg(error);
}

QString ProjectNotSaved() { return ResStr("SMsg4334ProjectNotSaved", "The project could not be saved."); }

QString NoUserFilesPath() {
  return ResStr("SNoUserFilesPath", "There is no path for user files set for Workflow.");
}

QString NoCustomerSsn() {
  return ResStr("SNoCustomerSsn", "There is no SSN set for the user. Must be set to create a filename.");
}

QString NoCustomerName() {
  return ResStr("SNoCustomerName", "There is no name set for the user. Must be set to create a filename.");
}

}  // namespace jov::msg
