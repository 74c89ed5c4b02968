#include "standins/brumkor/Engine.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <new>

#include "standins/brumkor/EngineError.h"
#include "standins/brumkor/PageWriter.h"

namespace jov::brumkor {

namespace {

const QString kNullId = QStringLiteral("00000000-0000-0000-0000-000000000000");

struct NullText {};

// Texts end up in the user data's XML; characters XML cannot carry would make the file
// unreadable on the next opening, so they are dropped on the way in.
QString In(const char* text) {
  if (!text) throw NullText{};
  QString s = QString::fromUtf8(text);
  s.removeIf([](QChar c) {
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF;
  });
  return s;
}

std::string Out(const QString& s) { return s.toStdString(); }

QString NewId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void RequirePeriod(const QString& year) {
  if (!IsPeriodText(year))
    throw EngineError(
        QStringLiteral("\"%1\" is not a financial year (two ISO dates joined by a hyphen).").arg(year));
}

void AddYear(UserData& data, const QString& period) {
  if (data.FindYear(period)) return;
  data.years.push_back(YearData{period, {}, {}});
  std::sort(data.years.begin(), data.years.end(),
            [](const YearData& a, const YearData& b) { return a.period < b.period; });
}

void WriteFile(const QString& fileName, const QByteArray& contents, const QString& what) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
    throw EngineError(
        QStringLiteral("The %1 cannot be written to %2: %3.").arg(what, fileName, file.errorString()));
}

bool ParseFlag(const QString& text) {
  if (text == u"1") return true;
  if (text == u"0") return false;
  throw EngineError(QStringLiteral("\"%1\" is neither 1 nor 0.").arg(text));
}

}  // namespace

template <class Body>
IBrumkorObjectInterface::Result Engine::Call(Body&& body) noexcept {
  lastError_.clear();
  errorInfo_.clear();
  try {
    body();
    return plugin::kOk;
  } catch (const EngineError& e) {
    lastError_ = e.what();
    return plugin::kOk;
  } catch (const NullText&) {
    errorInfo_ = "A text argument is missing.";
    return plugin::kPointer;
  } catch (const std::bad_alloc&) {
    errorInfo_ = "Out of memory.";
    return plugin::kOutOfMemory;
  } catch (const std::exception& e) {
    errorInfo_ = e.what();
    return plugin::kUnexpected;
  } catch (...) {
    errorInfo_ = "Unexpected failure.";
    return plugin::kUnexpected;
  }
}

void Engine::Release() noexcept { delete this; }

bool Engine::GetErrorInfo(std::string& description) noexcept {
  description = errorInfo_;
  return !errorInfo_.empty();
}

Project& Engine::Find(const QString& projectFileId) {
  auto it = projects_.find(projectFileId.toUpper());
  if (it == projects_.end())
    throw EngineError(QStringLiteral("Unknown project id \"%1\".").arg(projectFileId));
  return *it->second;
}

Project* Engine::FindByDataFile(const QString& userDataFileName) {
  if (userDataFileName.isEmpty()) return nullptr;
  for (auto& [id, p] : projects_)
    if (p->userDataFile == userDataFileName) return p.get();
  return nullptr;
}

Project& Engine::Add(std::unique_ptr<Project> project) {
  project->id = NewId();
  Project& added = *project;
  projects_[added.id] = std::move(project);
  return added;
}

const Node& Engine::RequireNode(const Project& project, const QString& nodeId) const {
  const Node* node = project.definition.FindNode(nodeId);
  if (!node) throw EngineError(QStringLiteral("Unknown node \"%1\".").arg(nodeId));
  return *node;
}

IBrumkorObjectInterface::Result Engine::GetAssemblyVersion(std::string& result) noexcept {
  return Call([&] { result = kVersion; });
}

IBrumkorObjectInterface::Result Engine::NewProject(Text templateDataFileName, Text year, Text signature,
                                                   Text ssn, std::string& projectFileId) noexcept {
  return Call([&] {
    auto p = std::make_unique<Project>();
    p->definition = ReadDefinition(In(templateDataFileName));
    const QString period = In(year);
    RequirePeriod(period);
    p->data.signature = In(signature);
    p->data.customerSSN = In(ssn);
    AddYear(p->data, period);
    p->data.currentYear = period;
    projectFileId = Out(Add(std::move(p)).id);
  });
}

IBrumkorObjectInterface::Result Engine::OpenProject(Text userDataFileName, Text templateDataFileName,
                                                    Text year, Text signature,
                                                    std::string& projectFileId) noexcept {
  return Call([&] {
    const QString dataFile = In(userDataFileName);
    QString period = In(year);
    const QString sign = In(signature);
    auto p = std::make_unique<Project>();
    p->definition = ReadDefinition(In(templateDataFileName));
    // A user-data file that cannot be read gives the null id and no error text: the caller
    // reports that the project cannot be opened.
    QFile file(dataFile);
    if (!file.open(QIODevice::ReadOnly)) {
      projectFileId = Out(kNullId);
      return;
    }
    try {
      p->data = ParseUserData(file.readAll());
    } catch (const EngineError&) {
      projectFileId = Out(kNullId);
      return;
    }
    if (period.isEmpty()) period = p->data.currentYear;
    RequirePeriod(period);
    AddYear(p->data, period);
    p->data.currentYear = period;
    p->data.signature = sign;
    p->userDataFile = dataFile;
    projectFileId = Out(Add(std::move(p)).id);
  });
}

IBrumkorObjectInterface::Result Engine::HookOntoProject(Text projectFileName, std::string& result) noexcept {
  return Call([&] {
    const Project* p = FindByDataFile(In(projectFileName));
    result = p ? Out(p->id) : std::string();
  });
}

IBrumkorObjectInterface::Result Engine::CloseProject(Text projectFileId, std::int32_t& result) noexcept {
  return Call([&] { result = projects_.erase(In(projectFileId).toUpper()) ? kChanged : kUnchanged; });
}

IBrumkorObjectInterface::Result Engine::IsProjectOpen(Text projectFileName, Text year,
                                                      Bool16& result) noexcept {
  return Call([&] {
    const Project* p = FindByDataFile(In(projectFileName));
    const QString period = In(year);
    result = plugin::ToBool16(p && (period.isEmpty() || p->data.FindYear(period)));
  });
}

IBrumkorObjectInterface::Result Engine::SaveDataToFile(Text projectFileId, Text userDataFileName,
                                                       Bool16& result) noexcept {
  return Call([&] {
    result = plugin::kFalse16;
    Project& p = Find(In(projectFileId));
    const QString fileName = In(userDataFileName);
    WriteFile(fileName, WriteUserData(p.data), QStringLiteral("user data"));
    p.userDataFile = fileName;
    result = plugin::kTrue16;
  });
}

IBrumkorObjectInterface::Result Engine::LoadFile(Text projectFileId, Text userDataFileName, Text year,
                                                 std::int32_t& result) noexcept {
  return Call([&] {
    const QString id = In(projectFileId);
    const QString fileName = In(userDataFileName);
    QString period = In(year);
    auto it = projects_.find(id.toUpper());
    if (it == projects_.end()) {
      result = kUnknownProject;
      return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
      result = kFileMissing;
      return;
    }
    UserData data;
    try {
      data = ParseUserData(file.readAll());
    } catch (const EngineError&) {
      result = kFileInvalid;
      return;
    }
    if (period.isEmpty()) period = data.currentYear;
    RequirePeriod(period);
    AddYear(data, period);
    data.currentYear = period;
    Project& p = *it->second;
    data.signature = p.data.signature;
    p.data = std::move(data);
    p.userDataFile = fileName;
    result = kLoaded;
  });
}

IBrumkorObjectInterface::Result Engine::SetCurrentYear(Text projectFileId, Text year) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString period = In(year);
    RequirePeriod(period);
    AddYear(p.data, period);
    p.data.currentYear = period;
  });
}

IBrumkorObjectInterface::Result Engine::GetCurrentYear(Text projectFileId, std::string& year) noexcept {
  return Call([&] { year = Out(Find(In(projectFileId)).data.currentYear); });
}

IBrumkorObjectInterface::Result Engine::GetListOfYears(Text projectFileId, std::string& result) noexcept {
  return Call([&] {
    QStringList periods;
    for (const YearData& y : Find(In(projectFileId)).data.years) periods.append(y.period);
    result = Out(periods.join(u'\n'));
  });
}

IBrumkorObjectInterface::Result Engine::ReplaceCurrentYear(Text projectFileId,
                                                           Text replaceWithYear) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString period = In(replaceWithYear);
    RequirePeriod(period);
    if (period == p.data.currentYear) return;
    if (p.data.FindYear(period))
      throw EngineError(QStringLiteral("The financial year %1 exists already.").arg(period));
    p.data.Current().period = period;
    p.data.currentYear = period;
    std::sort(p.data.years.begin(), p.data.years.end(),
              [](const YearData& a, const YearData& b) { return a.period < b.period; });
  });
}

IBrumkorObjectInterface::Result Engine::DeleteYear(Text projectFileId, Text year, Bool16& result) noexcept {
  return Call([&] {
    result = plugin::kFalse16;
    Project& p = Find(In(projectFileId));
    const QString period = In(year);
    auto& years = p.data.years;
    auto it = std::find_if(years.begin(), years.end(), [&](const YearData& y) { return y.period == period; });
    // The last year stays: a project always has a current year.
    if (it == years.end() || years.size() == 1) return;
    years.erase(it);
    if (p.data.currentYear == period) p.data.currentYear = years.back().period;
    result = plugin::kTrue16;
  });
}

IBrumkorObjectInterface::Result Engine::SetUsedFile(Text projectFileId, Text usedFile,
                                                    Text typeOfFile) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString file = In(usedFile);
    const QString type = In(typeOfFile);
    auto& used = p.data.Current().usedFiles;
    if (file.isEmpty())
      used.erase(type);
    else
      used[type] = file;
  });
}

IBrumkorObjectInterface::Result Engine::GetUsedFile(Text projectFileId, Text typeOfFile,
                                                    std::string& usedFile) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const auto& used = p.data.Current().usedFiles;
    auto it = used.find(In(typeOfFile));
    usedFile = it == used.end() ? std::string() : Out(it->second);
  });
}

std::int32_t Engine::Click(const QString& address, const QString& data) {
  const QStringList parts = address.split(u' ');
  if (parts.size() < 2) throw EngineError(QStringLiteral("Unknown page address \"%1\".").arg(address));
  Project& p = Find(parts[0]);
  const QString& verb = parts[1];
  auto state = [&](const QString& nodeId) -> NodeState& { return p.data.Current().nodes[nodeId]; };
  auto requireKind = [&](const QString& nodeId, NodeKind kind) {
    if (RequireNode(p, nodeId).kind != kind)
      throw EngineError(QStringLiteral("The node \"%1\" does not take this change.").arg(nodeId));
  };
  auto sign = [&](NodeState& s, bool set) {
    s.signedBy = set ? data.trimmed() : QString();
    s.date = set ? QDate::currentDate().toString(Qt::ISODate) : QString();
  };

  if (verb == u"CHECK" && parts.size() == 4) {
    requireKind(parts[2], NodeKind::CheckBox);
    const bool checked = ParseFlag(parts[3]);
    NodeState& s = state(parts[2]);
    if (s.checked == checked) return kUnchanged;
    s.checked = checked;
    sign(s, checked);
    return kChanged;
  }
  if (verb == u"RADIO" && parts.size() == 4) {
    const Node& node = RequireNode(p, parts[2]);
    requireKind(parts[2], NodeKind::RadioGroup);
    const QString& value = parts[3];
    if (std::none_of(node.options.begin(), node.options.end(),
                     [&](const Option& o) { return o.value == value; }))
      throw EngineError(QStringLiteral("\"%1\" is not an option of \"%2\".").arg(value, node.id));
    NodeState& s = state(parts[2]);
    if (s.value == value) return kUnchanged;
    s.value = value;
    sign(s, true);
    return kChanged;
  }
  if (verb == u"NOTE" && parts.size() == 3) {
    RequireNode(p, parts[2]);
    NodeState& s = state(parts[2]);
    if (s.note == data) return kUnchanged;
    s.note = data;
    return kChanged;
  }
  if (verb == u"EXPANDED" && parts.size() == 2) {
    const QStringList args = data.split(u' ');
    if (args.size() != 2) throw EngineError(QStringLiteral("Unknown expansion \"%1\".").arg(data));
    requireKind(args[0], NodeKind::Group);
    const int expanded = ParseFlag(args[1]) ? 1 : 0;
    NodeState& s = state(args[0]);
    if (s.expanded == expanded) return kUnchanged;
    s.expanded = expanded;
    return kChanged;
  }
  throw EngineError(QStringLiteral("Unknown page address \"%1\".").arg(address));
}

IBrumkorObjectInterface::Result Engine::BrowserClick(Text address, Text data, std::int32_t& result) noexcept {
  result = -1;
  return Call([&] { result = Click(In(address), In(data)); });
}

IBrumkorObjectInterface::Result Engine::GetXml(Text projectFileId, Text tempPath, Text browserId,
                                               std::string& result) noexcept {
  return Call([&] {
    const Project& p = Find(In(projectFileId));
    const QString fileName = In(tempPath);
    WriteFile(fileName, WritePage(p, In(browserId)), QStringLiteral("page XML"));
    result = Out(fileName);
  });
}

IBrumkorObjectInterface::Result Engine::GetCustomerName(Text projectFileId, std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).data.customerName); });
}

IBrumkorObjectInterface::Result Engine::GetCustomerSSN(Text projectFileId, std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).data.customerSSN); });
}

IBrumkorObjectInterface::Result Engine::GetCustomerClientId(Text projectFileId,
                                                            std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).data.customerClientId); });
}

IBrumkorObjectInterface::Result Engine::SetCustomerName(Text projectFileId, Text customerName) noexcept {
  return Call([&] { Find(In(projectFileId)).data.customerName = In(customerName); });
}

IBrumkorObjectInterface::Result Engine::SetCustomerSSN(Text projectFileId, Text customerSSN) noexcept {
  return Call([&] { Find(In(projectFileId)).data.customerSSN = In(customerSSN); });
}

IBrumkorObjectInterface::Result Engine::SetCustomerClientId(Text projectFileId,
                                                            Text customerClientId) noexcept {
  return Call([&] { Find(In(projectFileId)).data.customerClientId = In(customerClientId); });
}

IBrumkorObjectInterface::Result Engine::ChangeCustomerData(Text projectFileId) noexcept {
  // The customer data is kept as it is set; there is nothing further to take over.
  return Call([&] { Find(In(projectFileId)); });
}

IBrumkorObjectInterface::Result Engine::GetUserSignature(Text projectFileId, std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).data.signature); });
}

IBrumkorObjectInterface::Result Engine::GetTemplateName(Text projectFileId, std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).data.templateName); });
}

IBrumkorObjectInterface::Result Engine::SetTemplate(Text projectFileId, Text templateReference) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString reference = In(templateReference);
    // During a change of year the caller hands over the path of the template's definition,
    // which may be newer than the one the project was opened with; otherwise a name.
    const QFileInfo info(reference);
    if (info.isAbsolute() && info.isFile())
      p.definition = ReadDefinition(reference);
    else
      p.data.templateName = reference;
  });
}

IBrumkorObjectInterface::Result Engine::GetUserDataFileName(Text projectFileId,
                                                            std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).userDataFile); });
}

IBrumkorObjectInterface::Result Engine::SetNodeCommandParam(Text projectFileId, Text nodeId,
                                                            Text parameter) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString id = In(nodeId);
    RequireNode(p, id);
    NodeState& s = p.data.Current().nodes[id];
    s.hasParam = true;
    s.param = In(parameter);
  });
}

IBrumkorObjectInterface::Result Engine::SetNodeLinkedFile(Text projectFileId, Text nodeId,
                                                          Text fileNameAndPath, Text description,
                                                          Bool16 embedded, std::string& fileId) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString id = In(nodeId);
    RequireNode(p, id);
    LinkedFile file{NewId(), In(fileNameAndPath), In(description), plugin::IsTrue(embedded)};
    p.data.Current().nodes[id].files.append(file);
    fileId = Out(file.id);
  });
}

IBrumkorObjectInterface::Result Engine::DeleteNodeLinkedFile(Text projectFileId, Text nodeId,
                                                             Text fileId) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString id = In(nodeId);
    const QString file = In(fileId);
    RequireNode(p, id);
    auto& nodes = p.data.Current().nodes;
    auto it = nodes.find(id);
    if (it == nodes.end()) return;
    it->second.files.removeIf([&](const LinkedFile& f) { return f.id == file; });
  });
}

IBrumkorObjectInterface::Result Engine::GetLastErrorMessage(std::string& message) noexcept {
  // The one call that leaves the last error as it is: it is how the error is read.
  try {
    message = lastError_;
    return plugin::kOk;
  } catch (...) {
    return plugin::kOutOfMemory;
  }
}

IBrumkorObjectInterface::Result Engine::GetNodeGroupName(Text projectFileId, Text nodeId,
                                                         std::string& result) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString id = In(nodeId);
    RequireNode(p, id);
    result = Out(p.definition.GroupPath(id));
  });
}

}  // namespace jov::brumkor
