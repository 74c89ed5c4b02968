/*
 * Builds the texts of the numbered messages. Each function passes ResStr a key and the English
 * text, then fills the placeholders with QString::arg. Every key carries its message number, and
 * two keys may share one number: 2406 appears twice. ResStr is called on each call rather than
 * once, so the text is looked up afresh every time.
 */
#include "shared/framework/MessageTexts.h"

#include "shared/framework/ResourceStrings.h"

namespace jov::msg {

QString NoWebBrowser() { return ResStr("SMsg1709NoWebBrowser", "No web browser is installed."); }

// The program name fills the single %1.
QString NoProgramForCommand(const QString& program) {
  return ResStr("SMsg1716NoProgramForCommand",
                "The program %1, which carries out this command, is not installed.")
      .arg(program);
}

// A two-argument arg fills %1 with path and %2 with instead in one pass, so a path that itself
// contains "%2" is left as it is.
QString CannotCreateTempPath(const QString& path, const QString& instead) {
  return ResStr("SMsg1715CannotCreateTempPath", "Cannot create temp path \"%1\". Using \"%2\" instead.")
      .arg(path, instead);
}

// The product fills %1; the English text is one literal joined from adjacent strings.
QString CheckForUpdates(const QString& product) {
  return ResStr("SMsg2400CheckForUpdates",
                "Do you want to check for updates on your version of %1. The process of doing this will not "
                "send any information to us about your installation.")
      .arg(product);
}

// Has no placeholder, so there is no arg call; the doubled apostrophe is handed to ResStr exactly
// as written.
QString CheckForUpdatesDetails() {
  return ResStr("SMsg2400CheckForUpdatesDetails",
                "This requires an Internet connection. Don''t forget to hang up when done.");
}

// The product name fills %1.
QString UpdateDisabled(const QString& product) {
  return ResStr("SMsg2401UpdateDisabled",
                "This function is disabled in current configuration of %1, contact your system administrator "
                "for further information.")
      .arg(product);
}

QString NoInternetConnection() {
  return ResStr("SMsg2402NoInternetConnection",
                "You current Internet connection setting states there are no Internet connection available. "
                "Change your connection type in the settings dialog.");
}

// The product name fills %1 in a yes/no question.
QString LaterVersionExists(const QString& product) {
  return ResStr("SMsg2403LaterVersionExists",
                "There exists a later version of %1 to download. Do you want to do that now?")
      .arg(product);
}

QString NoServicePackagesSelected() {
  return ResStr("SMsg2404NoServicePackagesSelected", "No service packages selected.");
}

// The package name fills %1.
QString BackupFailed(const QString& package) {
  return ResStr("SMsg2405BackupFailed",
                "An unexpected error occured in the backup process for service package %1. This package will "
                "not be installed.")
      .arg(package);
}

// Number 2406 is shared with DownloadTerminated, but the keys differ, so each text is looked up on
// its own. The doubled apostrophes around %1 reach ResStr unchanged.
QString DeleteFileFailed(const QString& fileName) {
  return ResStr("SMsg2406DeleteFileFailed", "Failed deleting file ''%1''.").arg(fileName);
}

// The enum gives kDeleteFileFailed and kDownloadTerminated the same value, so the number alone
// cannot tell these two texts apart.
QString DownloadTerminated() {
  return ResStr("SMsg2406DownloadTerminated",
                "Downloading of service packages is terminated, no service packages will be installed.");
}

QString DownloadFailed(const QString& package) {
  return ResStr("SMsg2408DownloadFailed",
                "An unexpected error occured downloading service package %1. Please check your Internet "
                "connection and try again.")
      .arg(package);
}

QString ExtractFailed() {
  return ResStr("SMsg2409ExtractFailed", "An unexpected error occured extracting service packages");
}

// The product fills the one %1 inside the longer text.
QString RestartForUpdate(const QString& product) {
  return ResStr("SMsg2410RestartForUpdate",
                "To complete the update process your application will restart. The upcoming installtion of "
                "service packages files requires that no instances of %1 is running. In case there are, "
                "terminate them now. Press ok when ready.")
      .arg(product);
}

QString PackageInfoFailed() {
  return ResStr("SMsg2411PackageInfoFailed",
                "Retrieving information about available service packages was unsuccessfull. Please check "
                "your Internet connection for errors.");
}

// Its key carries 2414; numbers 2412 and 2413 both belong to SaveAndRunInstaller.
QString UpdateNotVerified() {
  return ResStr("SMsg2414UpdateNotVerified",
                "The service package or the information about it could not be verified as coming from the "
                "publisher. Nothing was installed.");
}

// The "\r\n" breaks split the text into indented numbered steps, and the product fills %1 in step
// 2. This one text serves numbers 2412 and 2413 (kSaveAndRunInstallerAlt).
QString SaveAndRunInstaller(const QString& product) {
  return ResStr("SMsg2412SaveAndRunInstaller",
                "Do like this when the next dialog is shown:\r\n  1. Choose to save the file.\r\n  2. Close "
                "%1.\r\n  3. Run the file (installation program) that\r\n      was downloaded.")
      .arg(product);
}

QString UpdateWaitsForProgramEnd() {
  return ResStr("SMsg2415UpdateWaitsForProgramEnd",
                "The program was not closed, so the update waits until it ends. Save the project and close "
                "the program to finish the update.");
}

QString NotAnAssociatedFile() { return ResStr("SMsg2800NotAnAssociatedFile", "Not an associated file."); }

// fileName fills %1 and errorCode fills %2; errorCode arrives as text, so the caller chooses how
// the code is formatted.
QString OpenFileFailed(const QString& fileName, const QString& errorCode) {
  return ResStr("SMsg2801OpenFileFailed", "Unknown error when opening the file \"%1\".\r\n\r\nError code: %2")
      .arg(fileName, errorCode);
}

// "\r\n\r\n" leaves a blank line between the question and the warning; fileName fills %1.
QString ConfirmDeleteEmbedded(const QString& fileName) {
  return ResStr("SMsg2803ConfirmDeleteEmbedded",
                "Are you sure you want to delete the embedded file \"%1\"?\r\n\r\nThis cannot be undone and "
                "the file will be removed completely.")
      .arg(fileName);
}

QString ConfirmRemoveLink(const QString& fileName) {
  return ResStr("SMsg2804ConfirmRemoveLink",
                "Are you sure you want to remove the link to the file \"%1\"?\r\n\r\nThe actual file will "
                "remain on the harddrive. Only the link will be deleted.")
      .arg(fileName);
}

// The url fills %1 as given.
QString ConfirmRemoveUrl(const QString& url) {
  return ResStr("SMsg2805ConfirmRemoveUrl",
                "Are you sure you want to remove the url \"%1\"?\r\n\r\nOnly the link will be removed. The "
                "data on the url will remain unaffected.")
      .arg(url);
}

QString ExtractFileIsOpen() {
  return ResStr("SMsg2806ExtractFileIsOpen",
                "The file you want to extract is open. Close the file and try again.");
}

QString ExtractEmbeddedFailed(const QString& fileName) {
  return ResStr("SMsg2807ExtractEmbeddedFailed",
                "The embedded file could not be extracted to \"%1\". The document is still embedded.")
      .arg(fileName);
}

QString ExportEmbeddedFailed(const QString& fileName) {
  return ResStr("SMsg2808ExportEmbeddedFailed", "The embedded file could not be exported to \"%1\".")
      .arg(fileName);
}

QString AddDocumentRefused(const QString& fileName) {
  return ResStr("SMsg2809AddDocumentRefused", "The file \"%1\" could not be added to the documents.")
      .arg(fileName);
}

QString AddUrlRefused() {
  return ResStr("SMsg2810AddUrlRefused", "No Internet address was given, so nothing was added.");
}

// The text resembles NoInternetConnection's but has its own key, so each is translated separately.
QString WebLinkNoInternet() {
  return ResStr("SMsg2901WebLinkNoInternet",
                "Your current Internet connection setting states there are no Internet connection available. "
                "Change your connection type in the settings dialog.");
}

// The rejected name fills %1.
QString InvalidTemplateFileName(const QString& fileName) {
  return ResStr("SMsg3900InvalidTemplateFileName", "The created filename is not valid: \"%1\"").arg(fileName);
}

QString SystemTemplate(const QString& name) {
  return ResStr("SMsg3901SystemTemplate",
                "The template \"%1\" is a system template and can not be overwritten.")
      .arg(name);
}

QString OverwriteTemplate(const QString& name) {
  return ResStr("SMsg3902OverwriteTemplate",
                "The template \"%1\" already exists. Do you want to overwrite it?")
      .arg(name);
}

QString WorkflowNotInstalled() {
  return ResStr("SMsg4310WorkflowNotInstalled",
                "The workflow can not be activate. Make sure it is installed.");
}

QString DialogOpen() {
  return ResStr(
      "SMsg4311DialogOpen",
      "The command could not be applied because a dialog is open. Please close the dialog and try again.");
}

QString NewYearOverlaps() {
  return ResStr("SMsg4316NewYearOverlaps",
                "The new financial year overlaps current years and can not be added.");
}

QString ModifiedYearOverlaps() {
  return ResStr("SMsg4317ModifiedYearOverlaps", "The modified financial year overlaps current years.");
}

QString AtLeastOneYear() { return ResStr("SMsg4318AtLeastOneYear", "You must have at least one year."); }

// The year arrives already formatted as text and fills %1.
QString ConfirmDeleteYear(const QString& year) {
  return ResStr("SMsg4319ConfirmDeleteYear", "Do you want to delete the year %1?").arg(year);
}

// wanted fills %1 and found fills %2, in that order.
QString ServerWrongVersion(const QString& wanted, const QString& found) {
  return ResStr("SMsg4320ServerWrongVersion",
                "The workflow can not be activate. Server has wrong version number. Wants:%1. Finds: %2")
      .arg(wanted, found);
}

QString ConfirmDisconnectWorkflow() {
  return ResStr("SMsg4321ConfirmDisconnectWorkflow", "Do you want to disconnect the workflow file?");
}

QString ConfirmDisconnectFile(const QString& fileName) {
  return ResStr("SMsg4322ConfirmDisconnectFile", "Do you want to disconnect the file %1?").arg(fileName);
}

QString YearEndsBeforeItStarts() {
  return ResStr("SMsg4325YearEndsBeforeItStarts",
                "The last day of the financial year is before its first day.");
}

// Has no placeholder.
QString SsnNotCorrect() { return ResStr("SMsg4326SsnNotCorrect", "SSN is not correct"); }

// The unreadable name fills %1.
QString UnreadableFileName(const QString& fileName) {
  return ResStr("SMsg4327UnreadableFileName",
                "The name of the file %1 has characters that cannot be read, so the file cannot be opened. "
                "Rename the file and try again.")
      .arg(fileName);
}

}  // namespace jov::msg
