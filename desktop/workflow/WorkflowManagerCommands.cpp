// Implements desktop/workflow/WorkflowManager.h.
// The page commands the program runs itself.
#include "desktop/workflow/WorkflowManager.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include "desktop/workflow/WorkflowManagerHelpers.h"
#include "desktop/workflow/WorkflowTexts.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/Programs.h"

namespace jov {

using detail::CleanNamePart;
using detail::ExpandAll;
using detail::UserFilesFolder;

namespace {

// Programs, scripts and launchers are never started from a page's command: only documents open.
bool IsDocument(const QString& file) {
  const QFileInfo info(file);
  if (info.isExecutable() || info.isDir()) return false;
  static const char* const kRefused[] = {
      "application/x-executable",
      "application/x-sharedlib",
      "application/x-pie-executable",
      "application/x-shellscript",
      "application/x-desktop",
      "application/x-msdownload",
      "application/x-ms-dos-executable",
      "application/x-msi",
      "application/java-archive",
      "application/x-java-archive",
      "text/x-python",
      "text/x-python3",
      "application/x-perl",
      "text/x-perl",
      "application/x-ruby",
      "application/x-php",
      "application/x-desktop-entry",
      "application/vnd.appimage",
      "application/x-executable-script",
      "application/x-bat",
      "application/x-ms-shortcut",
      "text/x-csh",
      "application/x-csh",
      "text/javascript",
      "application/javascript",
      "application/x-appimage",
  };
  const QMimeDatabase db;
  for (const QMimeType& type : {db.mimeTypeForFile(info, QMimeDatabase::MatchDefault),
                                db.mimeTypeForFile(info, QMimeDatabase::MatchExtension)}) {
    for (const char* refused : kRefused)
      if (type.inherits(QString::fromLatin1(refused))) return false;
  }
  return true;
}

}  // namespace

void ExecuteBuiltInCommand(const QString& ProjectId, TWorkflowManager::TExecuteCommandData& Data) {
  if (Data.Handled != 0) return;
  const bool own = Data.ProjectFileId == ProjectId;
  if ((Data.Command == QLatin1String("AssociatedToFile") ||
       Data.Command == QLatin1String("AssociatedToFileCopyFirst")) &&
      Data.Application.isEmpty() && own) {
    Data.Handled = client::kWordTrue;
    try {
      ExecuteAssociatedToFile(Data);
    } catch (const std::exception& e) {
      // Raised back to the server, the error would only reach its log: the user clicked.
      TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, QString::fromUtf8(e.what()));
    }
    return;
  }
  bool (*start)() = nullptr;
  QString program;
  if (Data.Command == QLatin1String("StartTessdalPello") && own) {
    start = &TExecuteExternal::StartPellora;
    program = QStringLiteral("Pellora");
  }
  if (Data.Command == QLatin1String("StartTessdalRM") && own) {
    start = &TExecuteExternal::StartRundmark;
    program = QStringLiteral("Rundmark");
  }
  if (start == nullptr) return;
  Data.Handled = client::kWordTrue;
  try {
    // A click that starts nothing says why.
    if (!start())
      TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kNoProgramForCommand,
                            msg::NoProgramForCommand(program));
  } catch (const std::exception& e) {
    // The start's result is not the page's business, but the user must learn why nothing started.
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, 0, QString::fromUtf8(e.what()));
  }
}

void ExecuteAssociatedToFile(TWorkflowManager::TExecuteCommandData& Data) {
  TWorkflowManager& manager = TWorkflowManager::GetInstance();
  QString file = Data.Parameter;
  if (Data.Command == QLatin1String("AssociatedToFileCopyFirst") && !file.isEmpty()) {
    if (file.startsWith('?')) {
      file.remove(0, 1);
    } else {
      const QString folder = UserFilesFolder();
      if (folder.isEmpty()) throw EWorkflowError(msg::NoUserFilesPath());
      const QString ssn = CleanNamePart(manager.GetCustomerSSN(Data.ProjectFileId));
      const QString extension = CleanNamePart(ExtractFileExt(Data.Parameter));
      for (int n = 1;; ++n) {
        const QString candidate = WithSeparator(folder) + ssn + '_' + QString::number(n) + extension;
        if (!QFileInfo::exists(candidate)) {
          file = candidate;
          break;
        }
      }
      const QString source = ExpandAll(Data.Parameter);
      if (!QFile::copy(source, file)) {
        // Reported instead of opening nothing in silence.
        TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kOpenCopyFailed,
                              msg::OpenCopyFailed(source, file));
        return;
      }
    }
  }
  if (file.isEmpty()) {
    IWorkflowDialogs* dialogs = manager.Dialogs();
    file = dialogs != nullptr ? dialogs->OpenFileName() : QString();
    if (!file.isEmpty()) {
      manager.SetNodeCommandParam(Data.ProjectFileId, Data.NodeId, file);
      manager.NotifyProjectChanged(Data.ProjectFileId);
    }
  }
  file = ExpandAll(file);
  if (file.isEmpty() || !QFileInfo::exists(file)) return;
  CheckServerError();
  if (!IsDocument(file)) {
    OutputDebugString(QStringLiteral("ExecuteAssociatedToFile: %1 refused: not a document").arg(file));
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kNotADocument, msg::NotADocument(file));
    return;
  }
  const int result =
      ShellExecuteFile(QStringLiteral("Open"), QFileInfo(file).absoluteFilePath(), QString(), QString());
  // A click that opens nothing says why (a type without a program: the open itself, after its
  // look-up).
  if (result <= 32)
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kOpenFileFailed,
                          msg::OpenFileFailed(file, QString::number(result)));
}

}  // namespace jov
