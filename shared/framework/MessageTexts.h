#pragma once

#include <QString>

namespace jov {

// The numbers of the numbered messages, and their texts in the user's language, filled in. A number
// may stand for several texts; 2412 and 2413 share one text.
namespace msg {

enum Number : int {
  kNoWebBrowser = 1709,
  kCannotCreateTempPath = 1715,
  kNoProgramForCommand = 1716,
  kCheckForUpdates = 2400,
  kUpdateDisabled = 2401,
  kNoInternetConnection = 2402,
  kLaterVersionExists = 2403,
  kNoServicePackagesSelected = 2404,
  kBackupFailed = 2405,
  kDeleteFileFailed = 2406,
  kDownloadTerminated = 2406,
  kDownloadFailed = 2408,
  kExtractFailed = 2409,
  kRestartForUpdate = 2410,
  kPackageInfoFailed = 2411,
  kSaveAndRunInstaller = 2412,
  kUpdateNotVerified = 2414,
  kUpdateWaitsForProgramEnd = 2415,
  kNotAnAssociatedFile = 2800,
  kOpenFileFailed = 2801,
  kConfirmDeleteEmbedded = 2803,
  kConfirmRemoveLink = 2804,
  kConfirmRemoveUrl = 2805,
  kExtractFileIsOpen = 2806,
  kExtractEmbeddedFailed = 2807,
  kExportEmbeddedFailed = 2808,
  kAddDocumentRefused = 2809,
  kAddUrlRefused = 2810,
  kWebLinkNoInternet = 2901,
  kInvalidTemplateFileName = 3900,
  kSystemTemplate = 3901,
  kOverwriteTemplate = 3902,
  kWorkflowNotInstalled = 4310,
  kDialogOpen = 4311,
  kNewYearOverlaps = 4316,
  kModifiedYearOverlaps = 4317,
  kAtLeastOneYear = 4318,
  kConfirmDeleteYear = 4319,
  kServerWrongVersion = 4320,
  kConfirmDisconnectWorkflow = 4321,
  kConfirmDisconnectFile = 4322,
  kYearEndsBeforeItStarts = 4325,
  kSsnNotCorrect = 4326,
  kUnreadableFileName = 4327,
  kSaveAndRunInstallerAlt = 2413,
};

QString NoWebBrowser();
// A page command whose program is not installed (or is unknown) here.
QString NoProgramForCommand(const QString& program);
QString CannotCreateTempPath(const QString& path, const QString& instead);
QString CheckForUpdates(const QString& product);
QString CheckForUpdatesDetails();
QString UpdateDisabled(const QString& product);
QString NoInternetConnection();
QString UpdateNotVerified();
QString LaterVersionExists(const QString& product);
QString NoServicePackagesSelected();
QString BackupFailed(const QString& package);
QString DeleteFileFailed(const QString& fileName);
QString DownloadTerminated();
QString DownloadFailed(const QString& package);
QString ExtractFailed();
QString RestartForUpdate(const QString& product);
QString PackageInfoFailed();
QString SaveAndRunInstaller(const QString& product);
// The updater runs, but a window of the program stayed open (its user kept an unsaved project).
QString UpdateWaitsForProgramEnd();
QString NotAnAssociatedFile();
QString OpenFileFailed(const QString& fileName, const QString& errorCode);
QString ConfirmDeleteEmbedded(const QString& fileName);
QString ConfirmRemoveLink(const QString& fileName);
QString ConfirmRemoveUrl(const QString& url);
QString ExtractFileIsOpen();
QString ExtractEmbeddedFailed(const QString& fileName);
QString ExportEmbeddedFailed(const QString& fileName);
QString AddDocumentRefused(const QString& fileName);
QString AddUrlRefused();
QString WebLinkNoInternet();
QString InvalidTemplateFileName(const QString& fileName);
QString SystemTemplate(const QString& name);
QString OverwriteTemplate(const QString& name);
QString WorkflowNotInstalled();
QString DialogOpen();
QString NewYearOverlaps();
QString ModifiedYearOverlaps();
QString AtLeastOneYear();
QString ConfirmDeleteYear(const QString& year);
QString ServerWrongVersion(const QString& wanted, const QString& found);
QString ConfirmDisconnectWorkflow();
QString ConfirmDisconnectFile(const QString& fileName);
QString YearEndsBeforeItStarts();
QString SsnNotCorrect();
// A file whose name is not valid in the file-name encoding: no path reaches it until it is renamed.
QString UnreadableFileName(const QString& fileName);

}  // namespace msg
}  // namespace jov
