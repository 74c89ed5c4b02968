#pragma once

#include <QString>
#include <QStringList>

#include "shared/documents/ExternalDocument.h"
#include "shared/storage/StorageEntryFactory.h"
#include "shared/storage/StorageMetaData.h"
#include "shared/storage/StorageTypes.h"

namespace jov {

// The top entry of a project file: the user data and the external documents below it.
class TWorkflowTopWriteEntry final : public ChildrenOnlyWriteEntry {
 public:
  TWorkflowTopWriteEntry(QString dataFileName, TExternalDocumentManager* documents)
      : dataFileName_(std::move(dataFileName)), documents_(documents) {}
  QString GetEntryType() override;
  QString GetDescription() override;
  void WriteChildren(IStorageWriter& writer, const TXMLEntryType& parentNode,
                     const TWriteSettings& settings) override;

 private:
  QString dataFileName_;
  TExternalDocumentManager* documents_;  // not owned
};

// The engine's user data of the project, stored byte for byte as one item.
class TWorkflowWriteEntry final : public IStorageWriteEntry {
 public:
  explicit TWorkflowWriteEntry(QString dataFileName) : dataFileName_(std::move(dataFileName)) {}
  QString GetEntryType() override;
  QString GetDescription() override;
  bool GetWriteEnabled() override { return true; }
  // Raises EFileOpenError when the data file cannot be read.
  std::unique_ptr<QIODevice> GetFirstStream(const TWriteSettings&) override;
  std::unique_ptr<QIODevice> GetNextStream(const TWriteSettings&) override { return nullptr; }
  void WriteProperties(XmlElement, const TWriteSettings&) override {}
  void WriteChildren(IStorageWriter&, const TXMLEntryType&, const TWriteSettings&) override {}

 private:
  QString dataFileName_;
};

// Refuses, on reading, a file that is not a project file or that is newer than this program.
class TWFMetaDataUtils final : public IStorageMetaDataHandler {
 public:
  explicit TWFMetaDataUtils(QString fileName) : fileName_(std::move(fileName)) {}
  void HandleMetaData(const TStorageMetaData& metaData, bool reading) override;
  void BeforeOverwrite(const TStorageMetaData&, const TStorageMetaData&) override {}

 private:
  QString fileName_;
};

// The context of one read of a project file.
class TWorkflowReader final : public IStorageContext {
 public:
  // Reads FileName into Documents and a new temporary user-data file (DataFileName). On failure
  // every temporary user-data file made by this read is deleted again and the error passes on.
  void Read(const QString& fileName);

  QString DataFileName;
  bool DataRead = false;
  TExternalDocumentManager* Documents = nullptr;  // not owned

  // A new temporary file for the user data, which becomes DataFileName.
  QString NewDataFile();

 private:
  QStringList madeFiles_;
};

class TWorkFlowTopReadEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  // The document manager's entry reads into the project's manager, the others with the reader.
  bool ReadChildren(IStorageReader& reader, IStorageContext* context) override;
};

class TWorkFlowReadEntry : public TStorageReadEntry {
 public:
  using TStorageReadEntry::TStorageReadEntry;
  std::unique_ptr<QIODevice> CreateStream(int index, IStorageContext* context) override;
  // The limit of an XML item: the engine reads the user data whole.
  qint64 ItemLimit(int index, const QIODevice& stream) const override;
  void StreamRead(std::unique_ptr<QIODevice>& stream, int index, IStorageContext* context) override;
};

// Raises EStorageException with a message for the user when one of the values could not be stored
// in a project file's metadata (a line break, or more than its comment holds), so that a value
// that would make every save fail is refused where it is set.
void CheckWorkflowMetaData(const QString& name, const QString& ssn, const QString& financialYear,
                           const QString& templateName, const QString& clientId);

// Writes the project file FileName (replacing it only at the end of a successful save); raises on
// any failure.
void WriteWorkflowFile(const QString& fileName, const QString& dataFileName, const QString& name,
                       const QString& ssn, const QString& financialYear, const QString& templateName,
                       const QString& clientId, TExternalDocumentManager* documents);
// Reads the project file into Documents and a new temporary user-data file, whose name it puts in
// DataFileName (which is left alone when the read fails). Raises on any failure.
void ReadWorkflowFile(const QString& fileName, QString& dataFileName, TExternalDocumentManager* documents);
// The metadata values of a project file, from its zip comment only; empty when the file cannot be
// read or lacks the value. Never raise; no version checks.
QString ReadWorkflowFinancialYear(const QString& fileName);
QString ReadWorkflowTemplate(const QString& fileName);

// Registers the read entries "WorkflowTop" and "WorkflowUserFile"; a second call does nothing.
void RegisterWorkflowEntries();
void UnregisterWorkflowEntries();

}  // namespace jov
