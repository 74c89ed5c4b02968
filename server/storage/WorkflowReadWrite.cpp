/*
 * Writes and reads workflow project files through TStorageManager. Writing builds a top entry that
 * holds the user-data item and, when given, the document manager's entry, plus metadata tagged
 * with the "WF" base id. Reading first checks that metadata through TWFMetaDataUtils. It then
 * extracts the user data into a fresh temporary file and reads documents into the caller's
 * manager, with TWorkflowReader as the context every read entry expects. The read entry types must
 * be registered by name before a read.
 */
#include "server/storage/WorkflowReadWrite.h"

#include <QFile>
#include <QVector>
#include <memory>

#include "server/storage/StorageManager.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/FileShare.h"
#include "shared/storage/ReadLimits.h"
#include "shared/storage/StorageFileCheck.h"

namespace jov {

namespace {

// These type names go into the index on writing and select the read entries on reading, so both
// must stay equal.
const QString kTopEntryType = QStringLiteral("WorkflowTop");
const QString kUserFileEntryType = QStringLiteral("WorkflowUserFile");
const QString kBaseId = QStringLiteral("BaseId");
const QString kWorkflowBaseId = QStringLiteral("WF");
const QString kFileVersion = QStringLiteral("FileVersion");
// The newest file version this program reads.
const QVector<quint64> kReadableVersion = {3};

// A version text's numeric components; nothing when one is not a number.
std::optional<QVector<quint64>> VersionComponents(const QString& text) {
  QVector<quint64> components;
  // A part that is not a number gives nothing. For example, "3." splits into "3" and "", and the
  // empty part fails.
  for (const QString& part : text.trimmed().split(u'.')) {
    bool ok = false;
    const quint64 value = part.toULongLong(&ok);
    if (!ok) return std::nullopt;
    components.append(value);
  }
  return components;
}

// Ordered by the numeric components, a missing one counting as 0; an unreadable version is newer
// than any this program knows.
bool IsNewerThanReadable(const QString& version) {
  // A file without a FileVersion is read as current.
  if (version.isEmpty()) return false;
  const auto components = VersionComponents(version);
  if (!components) return true;
  // Against {3}: "3.0" equals it and is readable; "3.1" differs at position 1, where 1 > 0, so it
  // is newer; "2.9" stops at 2 < 3.
  const qsizetype count = std::max(components->size(), kReadableVersion.size());
  for (qsizetype i = 0; i < count; ++i) {
    const quint64 a = i < components->size() ? components->at(i) : 0;
    const quint64 b = i < kReadableVersion.size() ? kReadableVersion.at(i) : 0;
    if (a != b) return a > b;
  }
  return false;
}

TWorkflowReader& ReaderOf(IStorageContext* context) {
  // Every entry type registered here only works inside a TWorkflowReader; any other context
  // raises.
  auto* reader = dynamic_cast<TWorkflowReader*>(context);
  if (reader == nullptr)
    throw EStorageException(QStringLiteral("A workflow entry is read without its reader."));
  return *reader;
}

QString ReadMetaDataValue(const QString& fileName, const QString& name) {
  try {
    TStorageMetaData metaData;
    // A locked or read-only file still yields its metadata; every other status, and any exception,
    // gives an empty value.
    const TStorageFileStatus status = CheckStorageFile(fileName, &metaData, nullptr);
    if (status != TStorageFileStatus::Ok && status != TStorageFileStatus::Locked &&
        status != TStorageFileStatus::ReadOnly)
      return {};
    return metaData.GetMetaData(name);
  } catch (...) {
    return {};
  }
}

}  // namespace

QString TWorkflowTopWriteEntry::GetEntryType() { return kTopEntryType; }

QString TWorkflowTopWriteEntry::GetDescription() { return QStringLiteral("Workflow top"); }

void TWorkflowTopWriteEntry::WriteChildren(IStorageWriter& writer, const TXMLEntryType& parentNode,
                                           const TWriteSettings&) {
  // The user data is written first, and then the documents when there is a manager.
  TWorkflowWriteEntry userData(dataFileName_);
  writer.WriteEntry(userData, parentNode);
  if (documents_ != nullptr) writer.WriteEntry(*documents_, parentNode);
}

QString TWorkflowWriteEntry::GetEntryType() { return kUserFileEntryType; }

QString TWorkflowWriteEntry::GetDescription() { return QStringLiteral("Workflow file"); }

std::unique_ptr<QIODevice> TWorkflowWriteEntry::GetFirstStream(const TWriteSettings&) {
  CheckXmlItemToSave(dataFileName_);
  auto file = std::make_unique<QFile>(dataFileName_);
  if (!file->open(QIODevice::ReadOnly))
    throw EFileOpenError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(dataFileName_, file->errorString()));
  return file;
}

void TWFMetaDataUtils::HandleMetaData(const TStorageMetaData& metaData, bool reading) {
  // Only reads are checked; a save never refuses here.
  if (!reading) return;
  const QString baseId = metaData.GetMetaData(kBaseId);
  // An empty BaseId is let through; only a different non-empty one is refused.
  if (!baseId.isEmpty() && baseId != kWorkflowBaseId)
    throw EStorageWrongFileFormat(
        ResStr("S65254UnknownFileFormat", "Unknown file format in file %1.").arg(fileName_));
  if (IsNewerThanReadable(metaData.GetMetaData(kFileVersion)))
    throw EStorageException(ResStr("SWorkflowFileNewer", "Filen är av nyare version."));
}

QString TWorkflowReader::NewDataFile() {
  const QString name = CreateProcessTempFileName();
  if (name.isEmpty())
    throw EStorageException(
        ResStr("SNoTempFile", "Cannot create a temporary file in %1.").arg(GetTempFilePath()));
  // Recorded so that Read can delete the file; a later call replaces DataFileName but keeps this
  // name in the list.
  madeFiles_.append(name);
  DataFileName = name;
  return name;
}

void TWorkflowReader::Read(const QString& fileName) {
  // Reset so that a flag left by an earlier Read on the same reader cannot pass a file with no
  // user data.
  DataRead = false;
  try {
    TWFMetaDataUtils checker(fileName);
    TStorageManager::Load(fileName, &checker, this);
    // A file whose index holds no user-data item fails here, after its documents may already have
    // been read.
    if (!DataRead)
      throw EStorageException(ResStr("SWorkflowNoData", "File %1 does not contain any data.").arg(fileName));
  } catch (...) {
    // The user data of a client never stays behind in the temp folder.
    for (const QString& made : madeFiles_) QFile::remove(made);
    madeFiles_.clear();
    DataFileName.clear();
    throw;
  }
  // Only the last user data counts; earlier copies go.
  for (const QString& made : madeFiles_)
    if (made != DataFileName) QFile::remove(made);
  // Emptied so that a later Read on this reader deletes only its own files.
  madeFiles_.clear();
}

bool TWorkFlowTopReadEntry::ReadChildren(IStorageReader& reader, IStorageContext* context) {
  TWorkflowReader& workflowReader = ReaderOf(context);
  for (int i = 0; i < GetCount(); ++i) {
    TStorageReadEntry& child = GetItem(i);
    // The document manager's entry gets the manager as its context; every other child gets the
    // reader.
    if (dynamic_cast<TExternalDocumentManagerStorageReadEntry*>(&child) != nullptr) {
      if (workflowReader.Documents == nullptr)
        throw EStorageException(QStringLiteral("A workflow file is read without a document manager."));
      reader.ReadEntry(child, workflowReader.Documents);
    } else {
      reader.ReadEntry(child, &workflowReader);
    }
  }
  // True tells the read manager that the children are done, so it does not walk them a second
  // time.
  return true;
}

std::unique_ptr<QIODevice> TWorkFlowReadEntry::CreateStream(int, IStorageContext* context) {
  TWorkflowReader& reader = ReaderOf(context);
  // Each item gets a new temporary file. With two user-data items only the second survives Read.
  auto file = std::make_unique<QFile>(reader.NewDataFile());
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EStorageException(
        QStringLiteral("Cannot open file \"%1\". %2").arg(reader.DataFileName, file->errorString()));
  return file;
}

qint64 TWorkFlowReadEntry::ItemLimit(int, const QIODevice&) const { return ReadLimits().xmlItemBytes; }

void TWorkFlowReadEntry::StreamRead(std::unique_ptr<QIODevice>& stream, int, IStorageContext* context) {
  stream.reset();  // closes the file, complete
  // Set only after the stream is closed, so the data counts as read once the file is complete.
  ReaderOf(context).DataRead = true;
}

namespace {

TStorageMetaData WorkflowMetaData(const QString& name, const QString& ssn, const QString& financialYear,
                                  const QString& templateName, const QString& clientId) {
  // Every value is checked in this order, so BaseId is always set first.
  const std::pair<QString, QString> values[] = {{kBaseId, kWorkflowBaseId},
                                                {QStringLiteral("Name"), name},
                                                {QStringLiteral("SSN"), ssn},
                                                {QStringLiteral("FinancialYear"), financialYear},
                                                {QStringLiteral("Template"), templateName},
                                                {QStringLiteral("ClientId"), clientId}};
  TStorageMetaData metaData;
  for (const auto& [key, value] : values) {
    // NUL, LF and CR are refused; the message shows the value with its whitespace simplified.
    if (value.contains(QChar(0)) || value.contains(u'\n') || value.contains(u'\r'))
      throw EStorageException(ResStr("SValueWithLineBreak",
                                     "The text \"%1\" cannot be saved in the project file: it holds a line "
                                     "break.")
                                  .arg(value.simplified()));
    metaData.SetMetaData(key, value);
    // The size is checked after each value, so the message names the value that crossed the limit,
    // cut to its first 40 characters.
    if (metaData.GetText().size() > TStorageMetaData::kMaxTextSize)
      throw EStorageException(
          ResStr("SValueTooLong", "The text \"%1...\" is too long to be saved in the project file.")
              .arg(value.left(40)));
  }
  return metaData;
}

}  // namespace

void CheckWorkflowMetaData(const QString& name, const QString& ssn, const QString& financialYear,
                           const QString& templateName, const QString& clientId) {
  // The metadata is built only for its checks and then dropped.
  WorkflowMetaData(name, ssn, financialYear, templateName, clientId);
}

void WriteWorkflowFile(const QString& fileName, const QString& dataFileName, const QString& name,
                       const QString& ssn, const QString& financialYear, const QString& templateName,
                       const QString& clientId, TExternalDocumentManager* documents) {
  TWriteSettings settings;
  // Built before any file is touched, so a bad value raises before Save starts.
  TStorageMetaData metaData = WorkflowMetaData(name, ssn, financialYear, templateName, clientId);
  // With reading false its handler does nothing; it is passed because Save takes a handler.
  TWFMetaDataUtils checker(fileName);
  std::vector<std::unique_ptr<IStorageWriteEntry>> participants;
  participants.push_back(std::make_unique<TWorkflowTopWriteEntry>(dataFileName, documents));
  TStorageManager::Save(SaveItemsOf(participants), metaData, fileName, &checker, &settings);
}

void ReadWorkflowFile(const QString& fileName, QString& dataFileName, TExternalDocumentManager* documents) {
  TWorkflowReader reader;
  reader.Documents = documents;
  reader.Read(fileName);
  // Reached only when Read did not raise, so the caller's name stays as it was on failure.
  dataFileName = reader.DataFileName;
}

QString ReadWorkflowFinancialYear(const QString& fileName) {
  return ReadMetaDataValue(fileName, QStringLiteral("FinancialYear"));
}

QString ReadWorkflowTemplate(const QString& fileName) {
  return ReadMetaDataValue(fileName, QStringLiteral("Template"));
}

void RegisterWorkflowEntries() {
  TStorageEntryFactory& factory = TStorageEntryFactory::GetInstance();
  // The checks make a repeated call harmless.
  if (!factory.IsRegistered(kTopEntryType))
    factory.RegisterEntry(kTopEntryType, StorageEntryClass<TWorkFlowTopReadEntry>());
  if (!factory.IsRegistered(kUserFileEntryType))
    factory.RegisterEntry(kUserFileEntryType, StorageEntryClass<TWorkFlowReadEntry>());
}

void UnregisterWorkflowEntries() {
  TStorageEntryFactory::GetInstance().UnregisterEntry(kTopEntryType);
  TStorageEntryFactory::GetInstance().UnregisterEntry(kUserFileEntryType);
}

}  // namespace jov
