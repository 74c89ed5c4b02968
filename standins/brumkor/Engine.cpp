/*
 * Carries out the engine's interface over projects held in memory. Each opening of a project is a
 * Project with its own upper-case id, signature and current year, while openings of the same
 * user-data file share one ProjectState with the definition, the user data and the file names.
 * Each interface method runs its body through Call, which turns an EngineError into success with a
 * text for GetLastErrorMessage, and other exceptions into failure codes with a text for
 * GetErrorInfo. Text arguments enter through In, which refuses null and drops characters XML
 * cannot carry. Years stay sorted by their period text, and deleting a year or loading a file
 * moves openings left without their year to the data's current year.
 */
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
#include "standins/brumkor/PlainFile.h"

namespace jov::brumkor {

namespace {

const QString kNullId = QStringLiteral("00000000-0000-0000-0000-000000000000");

struct NullText {};

// Texts end up in the user data's XML; characters XML cannot carry would make the file
// unreadable on the next opening, so they are dropped on the way in.
QString In(const char* text) {
  // A null argument throws NullText, which Call reports as kPointer rather than as an engine
  // error.
  if (!text) throw NullText{};
  QString s = QString::fromUtf8(text);
  // Drops control characters below 0x20 except tab, LF and CR, and the noncharacters U+FFFE and
  // U+FFFF; "a\x01b" becomes "ab".
  s.removeIf([](QChar c) {
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF;
  });
  return s;
}

// toStdString gives UTF-8, the same encoding In reads.
std::string Out(const QString& s) { return s.toStdString(); }

// Upper case matters: Find and CloseProject upper-case the caller's id before the lookup, so a
// lower-case copy of an id names the same opening.
QString NewId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void RequirePeriod(const QString& year) {
  if (!IsPeriodText(year))
    throw EngineError(
        QStringLiteral("\"%1\" is not a financial year (two ISO dates joined by a hyphen).").arg(year));
}

// A known period changes nothing. A new one is appended and the list sorted by text; as periods
// begin with ISO dates, "2023-01-01-2023-12-31" sorts before "2024-01-01-2024-12-31".
void AddYear(UserData& data, const QString& period) {
  if (data.FindYear(period)) return;
  data.years.push_back(YearData{period, {}, {}});
  std::sort(data.years.begin(), data.years.end(),
            [](const YearData& a, const YearData& b) { return a.period < b.period; });
}

void WriteFile(const QString& fileName, const QByteArray& contents, const QString& what) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
  // short write leaves an existing file as it was.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
    throw EngineError(
        QStringLiteral("The %1 cannot be written to %2: %3.").arg(what, fileName, file.errorString()));
}

// Only the exact texts "1" and "0"; "true" or " 1" raise an engine error.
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

// Ends the object made by JovCreateObject, and with it every open project; the caller must not use
// the pointer afterwards.
void Engine::Release() noexcept { delete this; }

// True only when the last call other than GetLastErrorMessage failed outside EngineError.
bool Engine::GetErrorInfo(std::string& description) noexcept {
  description = errorInfo_;
  return !errorInfo_.empty();
}

Project& Engine::Find(const QString& projectFileId) {
  // Keys are upper case, so "ab12-..." finds "AB12-...".
  auto it = projects_.find(projectFileId.toUpper());
  if (it == projects_.end())
    throw EngineError(QStringLiteral("Unknown project id \"%1\".").arg(projectFileId));
  return *it->second;
}

// Compares file names exactly as given, with case; the empty name matches nothing. dataFiles holds
// each file the state was opened from or saved to.
std::shared_ptr<ProjectState> Engine::FindState(const QString& userDataFileName) const {
  if (userDataFileName.isEmpty()) return nullptr;
  for (const auto& [id, p] : projects_)
    if (p->state->dataFiles.contains(userDataFileName)) return p->state;
  return nullptr;
}

Project& Engine::Add(std::shared_ptr<ProjectState> state, const QString& signature, const QString& year) {
  // The reference points at the Project on the heap, not at a map slot, so it stays valid while
  // the map changes, until that opening is closed.
  auto project = std::make_unique<Project>();
  project->id = NewId();
  project->signature = signature;
  project->currentYear = year;
  project->state = std::move(state);
  Project& added = *project;
  projects_[added.id] = std::move(project);
  return added;
}

// Openings belong to a state when they hold the same state object, not an equal one.
std::vector<Project*> Engine::OpeningsOf(const ProjectState& state) const {
  std::vector<Project*> openings;
  for (const auto& [id, p] : projects_)
    if (p->state.get() == &state) openings.push_back(p.get());
  return openings;
}

// An opening whose current year no longer exists in the data takes the data's current year.
void Engine::KeepYearsOfOpenings(const ProjectState& state) const {
  for (Project* p : OpeningsOf(state))
    if (!state.data.FindYear(p->currentYear)) p->currentYear = state.data.currentYear;
}

// The definition is shared by all openings of the state; an unknown id is an engine error.
const Node& Engine::RequireNode(const Project& project, const QString& nodeId) const {
  const Node* node = project.Def().FindNode(nodeId);
  if (!node) throw EngineError(QStringLiteral("Unknown node \"%1\".").arg(nodeId));
  return *node;
}

IBrumkorObjectInterface::Result Engine::GetAssemblyVersion(std::string& result) noexcept {
  return Call([&] { result = kVersion; });
}

IBrumkorObjectInterface::Result Engine::NewProject(Text templateDataFileName, Text year, Text signature,
                                                   Text ssn, std::string& projectFileId) noexcept {
  return Call([&] {
    // The new state has no user-data file, so FindState cannot reach it until SaveDataToFile
    // records one.
    auto state = std::make_shared<ProjectState>();
    state->definition = ReadDefinition(In(templateDataFileName));
    const QString period = In(year);
    RequirePeriod(period);
    const QString sign = In(signature);
    state->data.signature = sign;
    state->data.customerSSN = In(ssn);
    AddYear(state->data, period);
    state->data.currentYear = period;
    // The signature is stored both in the data and in the opening.
    projectFileId = Out(Add(std::move(state), sign, period).id);
  });
}

IBrumkorObjectInterface::Result Engine::OpenProject(Text userDataFileName, Text templateDataFileName,
                                                    Text year, Text signature,
                                                    std::string& projectFileId) noexcept {
  return Call([&] {
    // All texts are converted first, so a null argument fails before any state is made.
    const QString dataFile = In(userDataFileName);
    QString period = In(year);
    const QString sign = In(signature);
    const QString definitionFile = In(templateDataFileName);
    // A file that is open already is not read again: the new opening joins its state.
    std::shared_ptr<ProjectState> state = FindState(dataFile);
    if (!state) {
      state = std::make_shared<ProjectState>();
      state->definition = ReadDefinition(definitionFile);
      // A user-data file that cannot be read gives the null id and no error text: the caller
      // reports that the project cannot be opened.
      const std::optional<QByteArray> contents = ReadPlainFile(dataFile);
      if (!contents) {
        projectFileId = Out(kNullId);
        return;
      }
      try {
        state->data = ParseUserData(*contents);
      } catch (const EngineError&) {
        projectFileId = Out(kNullId);
        return;
      }
      state->userDataFile = dataFile;
      state->dataFiles = {dataFile};
      // A given year becomes the data's current year only for a freshly read file; an opening that
      // joins leaves the shared current year alone.
      if (!period.isEmpty()) state->data.currentYear = period;
    }
    // Without a year the opening starts in the data's current year; either way the year must be a
    // valid period and is added when missing.
    if (period.isEmpty()) period = state->data.currentYear;
    RequirePeriod(period);
    AddYear(state->data, period);
    // The shared data takes the latest opening's signature, while each opening keeps its own in
    // Project::signature.
    state->data.signature = sign;
    projectFileId = Out(Add(std::move(state), sign, period).id);
  });
}

IBrumkorObjectInterface::Result Engine::HookOntoProject(Text projectFileName, std::string& result) noexcept {
  return Call([&] {
    // The hooked program gets an opening of its own, which it closes without closing another's.
    std::shared_ptr<ProjectState> state = FindState(In(projectFileName));
    // An unknown file gives an empty result, not an error.
    if (!state) {
      result.clear();
      return;
    }
    // Copied before the state is moved into Add.
    const QString signature = state->data.signature;
    const QString year = state->data.currentYear;
    result = Out(Add(std::move(state), signature, year).id);
  });
}

IBrumkorObjectInterface::Result Engine::CloseProject(Text projectFileId, std::int32_t& result) noexcept {
  // The state goes with its last opening.
  return Call([&] { result = projects_.erase(In(projectFileId).toUpper()) ? kChanged : kUnchanged; });
}

IBrumkorObjectInterface::Result Engine::IsProjectOpen(Text projectFileName, Text year,
                                                      Bool16& result) noexcept {
  return Call([&] {
    const std::shared_ptr<ProjectState> state = FindState(In(projectFileName));
    const QString period = In(year);
    // With an empty year this only asks whether the file is open; otherwise the year must also
    // exist in its data.
    result = plugin::ToBool16(state && (period.isEmpty() || state->data.FindYear(period)));
  });
}

IBrumkorObjectInterface::Result Engine::SaveDataToFile(Text projectFileId, Text userDataFileName,
                                                       Bool16& result) noexcept {
  return Call([&] {
    // Stays false when any check below throws.
    result = plugin::kFalse16;
    Project& p = Find(In(projectFileId));
    const QString fileName = In(userDataFileName);
    const std::shared_ptr<ProjectState> owner = FindState(fileName);
    // A file open nowhere, or one this state was already opened from or saved to, is allowed.
    if (owner && owner != p.state)
      throw EngineError(QStringLiteral("The user data file %1 belongs to another open project; saving this "
                                       "one there would replace that project's changes.")
                            .arg(fileName));
    // Written before any name is recorded, so a failed write leaves the state's file names as they
    // were.
    WriteFile(fileName, WriteUserData(p.Snapshot()), QStringLiteral("user data"));
    ProjectState& state = *p.state;
    state.userDataFile = fileName;
    // Both the old and the new file name now find this state through FindState.
    if (!state.dataFiles.contains(fileName)) state.dataFiles.append(fileName);
    // A further opening of the file starts where the file now says.
    state.data.currentYear = p.currentYear;
    result = plugin::kTrue16;
  });
}

IBrumkorObjectInterface::Result Engine::LoadFile(Text projectFileId, Text userDataFileName, Text year,
                                                 std::int32_t& result) noexcept {
  return Call([&] {
    const QString id = In(projectFileId);
    const QString fileName = In(userDataFileName);
    QString period = In(year);
    // Unlike Find, an unknown id is a result code here, as are a missing or unreadable file.
    auto it = projects_.find(id.toUpper());
    if (it == projects_.end()) {
      result = kUnknownProject;
      return;
    }
    const std::optional<QByteArray> contents = ReadPlainFile(fileName);
    if (!contents) {
      result = kFileMissing;
      return;
    }
    UserData data;
    try {
      data = ParseUserData(*contents);
    } catch (const EngineError&) {
      result = kFileInvalid;
      return;
    }
    if (period.isEmpty()) period = data.currentYear;
    // This may throw after the file is read but before the project is touched, so an invalid year
    // leaves the project as it was.
    RequirePeriod(period);
    AddYear(data, period);
    data.currentYear = period;
    Project& p = *it->second;
    ProjectState& state = *p.state;
    // The signature stays the one of the state, not the file's.
    data.signature = state.data.signature;
    // The new data replaces the old for every opening of the state; the definition stays.
    state.data = std::move(data);
    state.userDataFile = fileName;
    p.currentYear = period;
    // Other openings whose year is missing from the loaded data move to its current year.
    KeepYearsOfOpenings(state);
    result = kLoaded;
  });
}

IBrumkorObjectInterface::Result Engine::SetCurrentYear(Text projectFileId, Text year) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString period = In(year);
    RequirePeriod(period);
    // Only this opening changes year; the data's current year and other openings keep theirs.
    AddYear(p.Data(), period);
    p.currentYear = period;
  });
}

IBrumkorObjectInterface::Result Engine::GetCurrentYear(Text projectFileId, std::string& year) noexcept {
  return Call([&] { year = Out(Find(In(projectFileId)).currentYear); });
}

IBrumkorObjectInterface::Result Engine::GetListOfYears(Text projectFileId, std::string& result) noexcept {
  return Call([&] {
    QStringList periods;
    for (const YearData& y : Find(In(projectFileId)).Data().years) periods.append(y.period);
    // Periods come in their sorted order, one per line.
    result = Out(periods.join(u'\n'));
  });
}

IBrumkorObjectInterface::Result Engine::ReplaceCurrentYear(Text projectFileId,
                                                           Text replaceWithYear) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString period = In(replaceWithYear);
    RequirePeriod(period);
    const QString old = p.currentYear;
    // The same period is no change and no error.
    if (period == old) return;
    UserData& data = p.Data();
    if (data.FindYear(period))
      throw EngineError(QStringLiteral("The financial year %1 exists already.").arg(period));
    // The entry is renamed in place and keeps its contents.
    p.Current().period = period;
    // Every opening in that year goes on in it under its new dates.
    for (Project* opening : OpeningsOf(*p.state))
      if (opening->currentYear == old) opening->currentYear = period;
    if (data.currentYear == old) data.currentYear = period;
    // Renaming "2022-..." to "2025-..." moves that entry to the end.
    std::sort(data.years.begin(), data.years.end(),
              [](const YearData& a, const YearData& b) { return a.period < b.period; });
  });
}

IBrumkorObjectInterface::Result Engine::DeleteYear(Text projectFileId, Text year, Bool16& result) noexcept {
  return Call([&] {
    result = plugin::kFalse16;
    Project& p = Find(In(projectFileId));
    const QString period = In(year);
    UserData& data = p.Data();
    auto& years = data.years;
    // Looked up by exact period text.
    auto it = std::find_if(years.begin(), years.end(), [&](const YearData& y) { return y.period == period; });
    // The last year stays: a project always has a current year.
    if (it == years.end() || years.size() == 1) return;
    years.erase(it);
    // back() is the latest period: deleting the current "2024-..." from 2022, 2023 and 2024 makes
    // "2023-..." current.
    if (data.currentYear == period) data.currentYear = years.back().period;
    // This opening moves as well when it was in the deleted year.
    KeepYearsOfOpenings(*p.state);
    result = plugin::kTrue16;
  });
}

IBrumkorObjectInterface::Result Engine::SetUsedFile(Text projectFileId, Text usedFile,
                                                    Text typeOfFile) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString file = In(usedFile);
    const QString type = In(typeOfFile);
    auto& used = p.Current().usedFiles;
    // An empty file name removes the type's entry, so GetUsedFile then returns the empty text.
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
    const auto& used = p.Current().usedFiles;
    auto it = used.find(In(typeOfFile));
    // An unknown type gives the empty text, not an error.
    usedFile = it == used.end() ? std::string() : Out(it->second);
  });
}

std::int32_t Engine::Click(const QString& address, const QString& data) {
  // An address reads "<project id> <verb> [<node id> [<value>]]", e.g. "AB12-... CHECK n1 1"; ids
  // and option values hold no blanks, so the parts line up.
  const QStringList parts = address.split(u' ');
  if (parts.size() < 2) throw EngineError(QStringLiteral("Unknown page address \"%1\".").arg(address));
  Project& p = Find(parts[0]);
  const QString& verb = parts[1];
  // operator[] creates an empty state on first use; each branch calls requireKind first, so
  // unknown ids never get an entry. States belong to this opening's current year.
  auto state = [&](const QString& nodeId) -> NodeState& { return p.Current().nodes[nodeId]; };
  auto requireKind = [&](const QString& nodeId, NodeKind kind) {
    if (RequireNode(p, nodeId).kind != kind)
      throw EngineError(QStringLiteral("The node \"%1\" does not take this change.").arg(nodeId));
  };
  // Setting records the trimmed data as signer and today's date as e.g. "2024-05-01"; clearing
  // empties both.
  auto sign = [&](NodeState& s, bool set) {
    s.signedBy = set ? data.trimmed() : QString();
    s.date = set ? QDate::currentDate().toString(Qt::ISODate) : QString();
  };

  if (verb == u"CHECK" && parts.size() == 4) {
    requireKind(parts[2], NodeKind::CheckBox);
    const bool checked = ParseFlag(parts[3]);
    NodeState& s = state(parts[2]);
    // An unchanged value returns kUnchanged and leaves the signature alone.
    if (s.checked == checked) return kUnchanged;
    s.checked = checked;
    sign(s, checked);
    return kChanged;
  }
  if (verb == u"RADIO" && parts.size() == 4) {
    // RequireNode fails for an unknown id; requireKind then checks the kind.
    const Node& node = RequireNode(p, parts[2]);
    requireKind(parts[2], NodeKind::RadioGroup);
    const QString& value = parts[3];
    if (std::none_of(node.options.begin(), node.options.end(),
                     [&](const Option& o) { return o.value == value; }))
      throw EngineError(QStringLiteral("\"%1\" is not an option of \"%2\".").arg(value, node.id));
    NodeState& s = state(parts[2]);
    if (s.value == value) return kUnchanged;
    s.value = value;
    // Each change of choice signs again; a radio group is never unsigned.
    sign(s, true);
    return kChanged;
  }
  if (verb == u"NOTE" && parts.size() == 3) {
    requireKind(parts[2], NodeKind::Note);
    NodeState& s = state(parts[2]);
    // Notes are compared and kept untrimmed and are not signed.
    if (s.note == data) return kUnchanged;
    s.note = data;
    return kChanged;
  }
  // Here the address is only "<project id> EXPANDED" and data holds "<group id> <flag>", e.g. "g1
  // 1".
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
  // Any other verb, or a known verb with the wrong number of parts, lands here.
  throw EngineError(QStringLiteral("Unknown page address \"%1\".").arg(address));
}

IBrumkorObjectInterface::Result Engine::BrowserClick(Text address, Text data, std::int32_t& result) noexcept {
  // -1 stays when Call catches a failure before Click returns.
  result = -1;
  return Call([&] { result = Click(In(address), In(data)); });
}

IBrumkorObjectInterface::Result Engine::GetXml(Text projectFileId, Text tempPath, Text browserId,
                                               std::string& result) noexcept {
  return Call([&] {
    const Project& p = Find(In(projectFileId));
    const QString fileName = In(tempPath);
    // The page goes to the caller's path, which is returned unchanged.
    WriteFile(fileName, WritePage(p, In(browserId)), QStringLiteral("page XML"));
    result = Out(fileName);
  });
}

IBrumkorObjectInterface::Result Engine::GetCustomerName(Text projectFileId, std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).Data().customerName); });
}

IBrumkorObjectInterface::Result Engine::GetCustomerSSN(Text projectFileId, std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).Data().customerSSN); });
}

IBrumkorObjectInterface::Result Engine::GetCustomerClientId(Text projectFileId,
                                                            std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).Data().customerClientId); });
}

IBrumkorObjectInterface::Result Engine::SetCustomerName(Text projectFileId, Text customerName) noexcept {
  return Call([&] { Find(In(projectFileId)).Data().customerName = In(customerName); });
}

IBrumkorObjectInterface::Result Engine::SetCustomerSSN(Text projectFileId, Text customerSSN) noexcept {
  return Call([&] { Find(In(projectFileId)).Data().customerSSN = In(customerSSN); });
}

IBrumkorObjectInterface::Result Engine::SetCustomerClientId(Text projectFileId,
                                                            Text customerClientId) noexcept {
  return Call([&] { Find(In(projectFileId)).Data().customerClientId = In(customerClientId); });
}

IBrumkorObjectInterface::Result Engine::ChangeCustomerData(Text projectFileId) noexcept {
  // The customer data is kept as it is set; there is nothing further to take over.
  return Call([&] { Find(In(projectFileId)); });
}

IBrumkorObjectInterface::Result Engine::GetUserSignature(Text projectFileId, std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).signature); });
}

IBrumkorObjectInterface::Result Engine::GetTemplateName(Text projectFileId, std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).Data().templateName); });
}

IBrumkorObjectInterface::Result Engine::SetTemplate(Text projectFileId, Text templateReference) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString reference = In(templateReference);
    // During a change of year the caller hands over the path of the template's definition,
    // which may be newer than the one the project was opened with; otherwise a name.
    const QFileInfo info(reference);
    // A relative path or a missing file is taken as a name. A new definition serves every opening
    // of the state, and the template name then stays as it was.
    if (info.isAbsolute() && info.isFile())
      p.state->definition = ReadDefinition(reference);
    else
      p.Data().templateName = reference;
  });
}

IBrumkorObjectInterface::Result Engine::GetUserDataFileName(Text projectFileId,
                                                            std::string& result) noexcept {
  return Call([&] { result = Out(Find(In(projectFileId)).state->userDataFile); });
}

IBrumkorObjectInterface::Result Engine::SetNodeCommandParam(Text projectFileId, Text nodeId,
                                                            Text parameter) noexcept {
  return Call([&] {
    Project& p = Find(In(projectFileId));
    const QString id = In(nodeId);
    RequireNode(p, id);
    // hasParam marks a stored parameter even when it is empty, so it is told apart from the
    // definition's default.
    NodeState& s = p.Current().nodes[id];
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
    // Each call makes a new id, so attaching the same path twice gives two entries.
    LinkedFile file{NewId(), In(fileNameAndPath), In(description), plugin::IsTrue(embedded)};
    p.Current().nodes[id].files.append(file);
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
    auto& nodes = p.Current().nodes;
    // find rather than operator[], so no empty state is created; an unknown file id removes
    // nothing and is no error.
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
    // The node exists, so GroupPath finds it and the result holds at least the headline and panel
    // titles.
    RequireNode(p, id);
    result = Out(p.Def().GroupPath(id));
  });
}

}  // namespace jov::brumkor
