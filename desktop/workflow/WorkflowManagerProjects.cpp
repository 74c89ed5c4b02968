// Implements desktop/workflow/WorkflowManager.h.
// The project operations: each a server call checked for the server's kept message.
#include "desktop/workflow/WorkflowManager.h"

#include "desktop/workflow/WorkflowManagerHelpers.h"
#include "desktop/workflow/WorkflowTexts.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/JOVSettings.h"

namespace jov {

using detail::Checked;
using detail::CleanNamePart;
using detail::UserFilesFolder;

namespace detail {

QString CleanNamePart(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (kInvalidFileNameChars.contains(c) || c.category() == QChar::Other_Control) continue;
    out.append(c);
  }
  return out;
}

QString ExpandAll(QString text) {
  for (int guard = 0; guard < 64; ++guard) {
    const QString before = text;
    if (!ExpandEnvironmentVariable(text) || text == before) break;
  }
  return text;
}

QString UserFilesFolder() {
  if (!TJovCommonSettings::IsInitialized()) return {};
  return ExpandAll(TJovCommonSettings::GetInstance().ReadString(
      QStringLiteral("Paths"), QStringLiteral("WorkflowUserFiles"), QString()));
}

}  // namespace detail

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
  const client::WordBool saved = Client().SaveDataToFile(ProjectId, FileName);
  CheckServerError();
  // A save that failed without a kept message must not look saved.
  if (saved == 0) throw EWorkflowError(msg::ProjectNotSaved());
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
  const WordBool r = Client().DeleteYear(ProjectId, Period);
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

PageFetch* TWorkflowManager::GetHtmlFileLater(const QString& ProjectId, const QString& BrowserId,
                                              QObject* parent) {
  return new PageFetch(Client(), ProjectId, BrowserId, parent);  // owned by parent until it answers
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

void TWorkflowManager::NotifyProject(const QString& ProjectId, int Kind, ProjectEventParam Param) {
  projectObserver_.Notify(ProjectId, Kind, Param);
}

QString TWorkflowManager::DatesToPeriod(TDateTime FirstDay, TDateTime LastDay) {
  return MakePeriodText(FirstDay, LastDay);
}

void TWorkflowManager::PeriodToDates(const QString& Period, TDateTime& FirstDay, TDateTime& LastDay) {
  SplitPeriodText(Period, FirstDay, LastDay);
}

}  // namespace jov
