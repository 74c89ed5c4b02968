#include "desktop/workflow/WorkflowManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include "desktop/workflow/WorkflowTexts.h"
#include "platform/debuglog/DebugLog.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/Programs.h"
#include "shared/framework/VersionOrder.h"
#include "update/check/UpdateCheck.h"

namespace jov {

JOV_DECLARE_EXCEPTION(EWorkflowError, Exception);

namespace {

std::unique_ptr<TWorkflowManager> g_instance;

// One server call and the error check right after it; the call's result.
template <class Call>
auto Checked(Call&& call) {
  auto result = call();
  CheckServerError();
  return result;
}

int Flag(TWordBool value) { return value != 0 ? -1 : 0; }

// Without the characters no file name may hold, and without control characters, which no file
// name should hold either.
QString CleanNamePart(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (kInvalidFileNameChars.contains(c) || c.category() == QChar::Other_Control) continue;
    out.append(c);
  }
  return out;
}

// Every %NAME% replaced, repeated until nothing changes.
QString ExpandAll(QString text) {
  for (int guard = 0; guard < 64; ++guard) {
    const QString before = text;
    if (!ExpandEnvironmentVariable(text) || text == before) break;
  }
  return text;
}

// Expanded as the start-up wizard expands it, so that a project is written where the wizard
// will list it.
QString UserFilesFolder() {
  if (!TJovCommonSettings::IsInitialized()) return {};
  return ExpandAll(TJovCommonSettings::GetInstance().ReadString(
      QStringLiteral("Paths"), QStringLiteral("WorkflowUserFiles"), QString()));
}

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

// ---- singleton

void TWorkflowManager::Init(const QString& AppId, QDBusConnection connection) {
  g_instance.reset();
  g_instance =
      std::make_unique<TWorkflowManager>(AppId, std::make_unique<client::TWFApplicationClient>(connection));
  try {
    g_instance->Connect();
  } catch (const std::exception& e) {
    OutputDebugString(QStringLiteral("%1 cannot connect to the workflow server: %2")
                          .arg(AppId, QString::fromUtf8(e.what())));
  }
}

TWorkflowManager& TWorkflowManager::GetInstance() {
  if (!g_instance)
    throw EWorkflowError(QStringLiteral("TWorkflowManager.GetInstance called before TWorkflowManager.Init"));
  return *g_instance;
}

bool TWorkflowManager::HasInstance() { return g_instance != nullptr; }

void TWorkflowManager::Finalize() { g_instance.reset(); }

std::unique_ptr<TWorkflowManager> TWorkflowManager::SetInstanceForTesting(
    std::unique_ptr<TWorkflowManager> instance) {
  std::unique_ptr<TWorkflowManager> previous = std::move(g_instance);
  g_instance = std::move(instance);
  return previous;
}

TWorkflowManager::TWorkflowManager(QString AppId,
                                   std::unique_ptr<client::TWFApplicationClient> applicationCom)
    : appId_(std::move(AppId)),
      applicationCom_(std::move(applicationCom)),
      commands_(std::make_unique<TPloverkCommands>([this](const QString& id) { return IsProjectBusy(id); })) {
  if (!applicationCom_) return;
  using client::TWFApplicationClient;
  auto& c = *applicationCom_;
  c.AutoConnect = false;
  c.ConnectKind = client::TConnectKind::RunningOrNew;
  c.OnExecuteCommand = [this](TWFApplicationClient*, const QString& a, const QString& p, const QString& n,
                              const QString& cmd, const QString& par,
                              TWordBool& h) { ExecuteCommandEvent(a, p, n, cmd, par, h); };
  c.OnOkToExecuteCommand = [this](TWFApplicationClient*, const QString& b, const QString& prog,
                                  const QString& p, TWordBool& ok) { OkToExecuteCommand(b, prog, p, ok); };
  c.OnRequestingUserDataFilename = [this](TWFApplicationClient*, const QString& p, QString& r) {
    RequestingUserDataFilenameEvent(p, r);
  };
  c.OnIsApplicationRunning = [this](TWFApplicationClient*, const QString& a, TWordBool& r) {
    IsApplicationRunningEvent(a, r);
  };
  c.OnRefresh = [this](TWFApplicationClient*, const QString& p) { RefreshEvent(p); };
  c.OnAddFile = [this](TWFApplicationClient*, const QString& b, const QString& p, TWordBool& h, QString& f,
                       QString& d, TWordBool& l, TWordBool& a) { AddFileEvent(b, p, h, f, d, l, a); };
  QObject::connect(&c, &client::TWFApplicationClient::ServerLost, [this] { ServerLost(); });
}

TWorkflowManager::~TWorkflowManager() {
  if (applicationCom_) applicationCom_->Disconnect();
  applicationCom_.reset();
  commands_.reset();
}

void TWorkflowManager::Connect() {
  if (!applicationCom_) throw EWorkflowError(QStringLiteral("TWorkflowManager: no automation client"));
  applicationCom_->Connect();
  connected_ = true;
}

client::TWFApplicationClient& TWorkflowManager::Client() {
  if (!applicationCom_)
    throw EWorkflowError(QStringLiteral("DefaultInterface is NULL. Component is not connected to Server."));
  return *applicationCom_;
}

void TWorkflowManager::ServerLost() {
  if (lostShown_) return;
  lostShown_ = true;
  TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kServerStopped, msg::ServerStopped());
}

namespace {

// The connected manager's client; nullptr without one.
client::TWFApplicationClient* ConnectedClient() {
  if (!TWorkflowManager::HasInstance()) return nullptr;
  TWorkflowManager& m = TWorkflowManager::GetInstance();
  return m.Connected() ? m.ApplicationCom() : nullptr;
}

}  // namespace

void CheckServerError() {
  client::TWFApplicationClient* com = ConnectedClient();
  if (com == nullptr) return;
  QString message;
  if (com->GetLastException(message) != 0) throw EWorkflowError(message);
}

QString TakeServerMessage() {
  client::TWFApplicationClient* com = ConnectedClient();
  if (com == nullptr) return {};
  QString message;
  try {
    if (com->GetLastException(message) == 0) message.clear();
  } catch (const std::exception& e) {
    // A server that has gone is told of once, by the manager.
    OutputDebugString(QStringLiteral("The server's kept message could not be asked for: ") +
                      QString::fromUtf8(e.what()));
    message.clear();
  }
  return message;
}

// ---- operations

QString TWorkflowManager::GetServerVersion() {
  return Checked([&] { return Client().GetServerVersion(); });
}

bool TWorkflowManager::IsWorkflowAvailable(bool ShowErrors) {
  if (!connected_) {
    if (ShowErrors)
      TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kWorkflowNotInstalled,
                            msg::WorkflowNotInstalled());
    return false;
  }
  const QString version = GetServerVersion();
  // By number, part by part: 1.10 is above 1.9.
  const bool ok = CompareVersionTexts(version, kMinimumServerVersion) >= 0;
  if (!ok && ShowErrors)
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kServerWrongVersion,
                          msg::ServerWrongVersion(kMinimumServerVersion, version));
  return ok;
}

namespace {

// The running server as the update check asks for it.
class ServerUpdateHost : public IUpdateHost {
 public:
  explicit ServerUpdateHost(TWorkflowManager& manager) : manager_(manager) {}
  bool IsWorkflowAvailable() override { return manager_.IsWorkflowAvailable(/*ShowErrors=*/false); }
  QString GetServerVersion() override { return manager_.GetServerVersion(); }

 private:
  TWorkflowManager& manager_;
};

}  // namespace

bool TWorkflowManager::CheckForWorkflowUpdate(bool PreserveSettings, bool Manual) {
  ServerUpdateHost host(*this);
  return jov::CheckForWorkflowUpdate(host, PreserveSettings, Manual);
}

QString TWorkflowManager::OpenProject(const QString& FileName, const QString& Signature, QString& Period) {
  QString year = Period;
  const QString id = Client().OpenProject(FileName, QString(), year, Signature);
  CheckServerError();
  Period = year;
  NotifyProjectChanged(id);
  return id;
}

QString TWorkflowManager::NewProject(const QString& TemplateFile, const QString& Period,
                                     const QString& Signature, const QString& SSN) {
  const QString id = Client().NewProject(TemplateFile, Period, Signature, SSN);
  CheckServerError();
  NotifyProjectChanged(id);
  return id;
}

void TWorkflowManager::CloseProject(const QString& ProjectId) {
  if (ProjectId.isEmpty()) return;
  Client().CloseProject(ProjectId);
  CheckServerError();
}

void TWorkflowManager::SaveDataToFile(const QString& ProjectId, const QString& FileName, bool Notify) {
  Client().SaveDataToFile(ProjectId, FileName);
  CheckServerError();
  if (Notify) NotifyProjectChanged(ProjectId);
}

void TWorkflowManager::SetCustomerData(const QString& ProjectId, const QString& CompanyName,
                                       const QString& SSN, const QString& ClientId) {
  Client().SetCustomerName(ProjectId, CompanyName);
  CheckServerError();
  Client().SetCustomerSSN(ProjectId, SSN);
  CheckServerError();
  Client().SetCustomerClientId(ProjectId, ClientId);
  CheckServerError();
}

void TWorkflowManager::EditCompanyInfo(const QString& ProjectId) {
  if (ProjectId.isEmpty()) return;
  // Checked, unlike before: an unchecked failure would surface at the next unrelated call.
  TWorkflowCompanyInfoRec record;
  record.CompanyName = Client().GetCustomerName(ProjectId);
  CheckServerError();
  record.CompanySSN = Client().GetCustomerSSN(ProjectId);
  CheckServerError();
  record.ClientId = Client().GetCustomerClientId(ProjectId);
  CheckServerError();
  if (dialogs_ == nullptr || !dialogs_->EditCompanyInfo(record)) return;
  SetCustomerData(ProjectId, record.CompanyName, record.CompanySSN, record.ClientId);
  NotifyProjectChanged(ProjectId);
}

QString TWorkflowManager::BuildUserDataFileName(const QString& ProjectId, const QString& Suffix) {
  if (ProjectId.isEmpty())
    throw EWorkflowError(QStringLiteral("TWorkflowManager.BuildUserDataFileName: A projectId must be set."));
  const QString folder = UserFilesFolder();
  if (folder.isEmpty()) throw EWorkflowError(msg::NoUserFilesPath());
  const QString ssn = GetCustomerSSN(ProjectId);
  if (ssn.isEmpty()) throw EWorkflowError(msg::NoCustomerSsn());
  const QString name = GetCustomerName(ProjectId);
  if (name.isEmpty()) throw EWorkflowError(msg::NoCustomerName());
  QString result = WithSeparator(folder) + CleanNamePart(ssn) + ' ';
  const QString suffix = CleanNamePart(Suffix);
  if (!Suffix.isEmpty()) result += suffix + ' ';
  return result + CleanNamePart(name) + QStringLiteral(".wfd");
}

void TWorkflowManager::SetCurrentYear(const QString& ProjectId, const QString& Period, bool Notify) {
  if (ProjectId.isEmpty()) return;
  Client().SetCurrentYear(ProjectId, Period);
  CheckServerError();
  if (Notify) NotifyProjectChanged(ProjectId);
}

void TWorkflowManager::GetCurrentYear(const QString& ProjectId, TDateTime& FirstDay, TDateTime& LastDay) {
  const QString period = Client().GetCurrentYear(ProjectId);
  CheckServerError();
  PeriodToDates(period, FirstDay, LastDay);
}

void TWorkflowManager::ReplaceCurrentYear(const QString& ProjectId, const QString& Period, bool Notify) {
  Client().ReplaceCurrentYear(ProjectId, Period);
  CheckServerError();
  if (Notify) NotifyProjectChanged(ProjectId);
}

void TWorkflowManager::GetListOfYears(const QString& ProjectId, QStringList& List) {
  const QString text = Client().GetListOfYears(ProjectId);
  CheckServerError();
  List.clear();
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
  List = normalized.split('\n');
  if (!List.isEmpty() && List.last().isEmpty()) List.removeLast();
}

bool TWorkflowManager::DeleteYear(const QString& ProjectId, const QString& Period) {
  const TWordBool r = Client().DeleteYear(ProjectId, Period);
  CheckServerError();
  return r != 0;
}

QString TWorkflowManager::GetUsedFile(const QString& ProjectId, const QString& ProgramKey) {
  return Checked([&] { return Client().GetUsedFile(ProjectId, ProgramKey); });
}

void TWorkflowManager::SetUsedFile(const QString& ProjectId, const QString& ProgramKey,
                                   const QString& FileName) {
  Client().SetUsedFile(ProjectId, FileName, ProgramKey);
  CheckServerError();
}

QString TWorkflowManager::GetHtmlFile(const QString& ProjectId, const QString& BrowserId) {
  return Checked([&] { return Client().GetHtmlFile(ProjectId, BrowserId, client::kWordFalse); });
}

QString TWorkflowManager::GetHtmlFileEx(const QString& ProjectId, const QString& BrowserId,
                                        int PrintSettings) {
  return Checked(
      [&] { return Client().GetHtmlFileEx(ProjectId, BrowserId, client::kWordTrue, PrintSettings); });
}

QString TWorkflowManager::GetExternalDocumentsSnapshot(const QString& ProjectId) {
  return Checked([&] { return Client().GetExternalDocumentsSnapshot(ProjectId); });
}

void TWorkflowManager::SetExternalDocumentsSnapshot(const QString& ProjectId, const QString& FileName) {
  Client().SetExternalDocumentsSnapshot(ProjectId, FileName);
  CheckServerError();
}

bool TWorkflowManager::IsProjectBusy(const QString& ProjectId) {
  TBooleanObject busy(false);
  NotifyProject(ProjectId, kProjectBusy, &busy);
  return busy.Value;
}

QString TWorkflowManager::GetCustomerSSN(const QString& ProjectId) {
  return Checked([&] { return Client().GetCustomerSSN(ProjectId); });
}

QString TWorkflowManager::GetCustomerName(const QString& ProjectId) {
  return Checked([&] { return Client().GetCustomerName(ProjectId); });
}

void TWorkflowManager::SetNodeCommandParam(const QString& ProjectId, const QString& NodeId,
                                           const QString& Parameter) {
  Client().SetNodeCommandParam(ProjectId, NodeId, Parameter);
  CheckServerError();
}

void TWorkflowManager::NotifyProjectChanged(const QString& ProjectId) {
  NotifyProject(ProjectId, kProjectChanged);
}

void TWorkflowManager::NotifyProject(const QString& ProjectId, int Kind, TProjectEventParam Param) {
  projectObserver_.Notify(ProjectId, Kind, Param);
}

QString TWorkflowManager::DatesToPeriod(TDateTime FirstDay, TDateTime LastDay) {
  return MakePeriodText(FirstDay, LastDay);
}

void TWorkflowManager::PeriodToDates(const QString& Period, TDateTime& FirstDay, TDateTime& LastDay) {
  SplitPeriodText(Period, FirstDay, LastDay);
}

// ---- built-in commands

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
  // A click that opens nothing says why.
  if (result == kShellNoAssociation)
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kNotAnAssociatedFile,
                          msg::NotAnAssociatedFile());
  else if (result <= 32)
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kOpenFileFailed,
                          msg::OpenFileFailed(file, QString::number(result)));
}

// ---- events

void TWorkflowManager::TraceStart(const QString& EventName, const QString& Details) const {
  OutputDebugString(appId_ + ' ' + EventName + QStringLiteral(" start ") + Details);
}

void TWorkflowManager::TraceEnd(const QString& EventName, const QString& Details) const {
  OutputDebugString(appId_ + ' ' + EventName + QStringLiteral(" end ") + Details);
}

void TWorkflowManager::ExecuteCommandEvent(const QString& Application, const QString& projectFileId,
                                           const QString& NodeId, const QString& Command,
                                           const QString& Parameter, TWordBool& Handled) {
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

void TWorkflowManager::RefreshEvent(const QString& projectFileId) { NotifyProjectChanged(projectFileId); }

void TWorkflowManager::IsApplicationRunningEvent(const QString& Application, TWordBool& IsRunning) {
  if (QString::localeAwareCompare(Application.toLower(), appId_.toLower()) == 0)
    IsRunning = client::kWordTrue;
}

void TWorkflowManager::RequestingUserDataFilenameEvent(const QString& projectFileId, QString& result) {
  TStringObject holder;
  NotifyProject(projectFileId, kUserDataFileName, &holder);
  result = holder.Value;
}

void TWorkflowManager::OkToExecuteCommand(const QString& BrowserId, const QString& ProgramName,
                                          const QString& projectFileId, TWordBool& IsOK) {
  const QString name = QStringLiteral("OkToExecuteCommand");
  TraceStart(name, QStringLiteral("BrowserId:%1, ProgramName:%2, projectFileId:%3, Result:%4")
                       .arg(BrowserId, ProgramName, projectFileId)
                       .arg(Flag(IsOK)));
  struct End {
    const TWorkflowManager& m;
    const QString& name;
    const TWordBool& ok;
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

void TWorkflowManager::AddFileEvent(const QString& BrowserId, const QString& ProjectId, TWordBool& Handled,
                                    QString& FileName, QString& FileDescription, TWordBool& AsLink,
                                    TWordBool& FileAdded) {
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
