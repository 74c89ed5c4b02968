// Implements desktop/workflow/WorkflowManager.h.
// The server's six events.
#include "desktop/workflow/WorkflowManager.h"

#include <QApplication>

#include "platform/debuglog/DebugLog.h"

namespace jov {
namespace {

int Flag(WordBool value) { return value != 0 ? -1 : 0; }

}  // namespace

void TWorkflowManager::TraceStart(const QString& EventName, const QString& Details) const {
  OutputDebugString(appId_ + ' ' + EventName + QStringLiteral(" start ") + Details);
}

void TWorkflowManager::TraceEnd(const QString& EventName, const QString& Details) const {
  OutputDebugString(appId_ + ' ' + EventName + QStringLiteral(" end ") + Details);
}

void TWorkflowManager::ExecuteCommandEvent(const QString& Application, const QString& projectFileId,
                                           const QString& NodeId, const QString& Command,
                                           const QString& Parameter, WordBool& Handled) {
  const QString name = QStringLiteral("ExecuteCommandEvent");
  TraceStart(name, QStringLiteral(
                       "Application:%1, projectFileId:%2, NodeId:%3, Command:%4, Parameter:%5, Handled:%6")
                       .arg(Application, projectFileId, NodeId, Command, Parameter)
                       .arg(Flag(Handled)));
  if (Handled != 0) return;
  if (QString::localeAwareCompare(Application.toLower(), appId_.toLower()) == 0)
    Handled =
        client::ToWordBool(commands_->PostCommand(projectFileId, NodeId, Application, Command, Parameter));
  if (Handled == 0 && Application.isEmpty()) {
    TExecuteCommandData data(Application, projectFileId, NodeId, Command, Parameter, Handled);
    NotifyProject(projectFileId, kExecuteCommand, &data);
    Handled = data.Handled;
  }
  TraceEnd(name, QStringLiteral("Handled:%1").arg(Flag(Handled)));
}

void TWorkflowManager::RefreshEvent(const QString& projectFileId) {
  // A refresh that names no project tells of a message the server kept after our call had answered
  // (a program it could not find for a file we asked it to open).
  if (projectFileId.isEmpty()) return TellServerMessageLater();
  NotifyProjectChanged(projectFileId);
}

void TWorkflowManager::IsApplicationRunningEvent(const QString& Application, WordBool& IsRunning) {
  if (QString::localeAwareCompare(Application.toLower(), appId_.toLower()) == 0)
    IsRunning = client::kWordTrue;
}

void TWorkflowManager::RequestingUserDataFilenameEvent(const QString& projectFileId, QString& result) {
  TStringObject holder;
  NotifyProject(projectFileId, kUserDataFileName, &holder);
  result = holder.Value;
}

void TWorkflowManager::OkToExecuteCommand(const QString& BrowserId, const QString& ProgramName,
                                          const QString& projectFileId, WordBool& IsOK) {
  const QString name = QStringLiteral("OkToExecuteCommand");
  TraceStart(name, QStringLiteral("BrowserId:%1, ProgramName:%2, projectFileId:%3, Result:%4")
                       .arg(BrowserId, ProgramName, projectFileId)
                       .arg(Flag(IsOK)));
  struct End {
    const TWorkflowManager& m;
    const QString& name;
    const WordBool& ok;
    ~End() { m.TraceEnd(name, QStringLiteral("Result:%1").arg(Flag(ok))); }
  } end{*this, name, IsOK};
  TMatchRightBrowser match(BrowserId);
  NotifyProject(projectFileId, kMatchRightBrowser, &match);
  const bool ours = match.Matched;
  if (ProgramName.isEmpty()) return;
  if (ProgramName != appId_) {
    const QString file = GetUsedFile(projectFileId, ProgramName);
    if (file.isEmpty() && ours) {
      const bool yes = dialogs_ != nullptr && dialogs_->ShowFileConnectionMissing();
      IsOK = client::ToWordBool(yes);
    }
    return;
  }
  const bool disabled =
      dialogs_ != nullptr ? dialogs_->MainWindowDisabled() : QApplication::activeModalWidget() != nullptr;
  if (!ours && disabled) {
    IsOK = client::kWordFalse;
    commands_->PostDialogIsOpenMessage();
  }
}

void TWorkflowManager::AddFileEvent(const QString& BrowserId, const QString& ProjectId, WordBool& Handled,
                                    QString& FileName, QString& FileDescription, WordBool& AsLink,
                                    WordBool& FileAdded) {
  FileName.clear();
  FileDescription.clear();
  const QString name = QStringLiteral("AddFileEvent");
  TraceStart(name, QStringLiteral("BrowserId:%1, Handled:%2").arg(BrowserId).arg(Flag(Handled)));
  TMatchRightBrowser match(BrowserId);
  NotifyProject(ProjectId, kMatchRightBrowser, &match);
  if (match.Matched) {
    Handled = client::kWordTrue;
    const QString file = dialogs_ != nullptr ? dialogs_->OpenFileName() : QString();
    if (!file.isEmpty()) {
      QString description;
      bool asLink = false;
      if (dialogs_->AttachExternalFile(file, description, asLink)) {
        FileName = file;
        FileDescription = description;
        AsLink = client::ToWordBool(asLink);
        FileAdded = client::kWordTrue;
      }
    }
  }
  TraceEnd(name, QStringLiteral("Handled:%1, FileName:%2, Description:%3, AsLink:%4, FileAdded:%5")
                     .arg(Flag(Handled))
                     .arg(FileName, FileDescription)
                     .arg(Flag(AsLink))
                     .arg(Flag(FileAdded)));
}

}  // namespace jov
