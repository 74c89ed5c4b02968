#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/xml/Xml.h"
#include "shared/storage/StorageExceptions.h"
#include "shared/storage/StorageMetaData.h"
#include "shared/storage/StorageXmlIndex.h"

namespace jov {

class TStorageReadEntry;
class IStorageWriteEntry;

// What the caller of a load hands, unchanged, to every read entry (a storage unit, a model manager,
// the server's project reader); entries find out what it is with dynamic_cast.
class IStorageContext {
 public:
  virtual ~IStorageContext() = default;
};

// The container reader as the read entries see it.
class IStorageReader {
 public:
  virtual ~IStorageReader() = default;
  // Reads one entry's stored items and then its children, with the given context.
  virtual void ReadEntry(TStorageReadEntry& entry, IStorageContext* context) = 0;
};

// Name=Value settings of one save, handed to every write entry. "FileName" is the target file.
class TWriteSettings {
 public:
  void Assign(const TWriteSettings& source) { values_ = source.values_; }
  // As the metadata's setter, without its guard: an empty value deletes the line.
  void SetValue(const QString& name, const QString& value) { values_.SetValue(name, value); }
  QString GetValue(const QString& name) const { return values_.Value(name); }
  const QStringList& Lines() const { return values_.Lines(); }

 private:
  TNameValueList values_;
};

// The container writer as the write entries see it.
class IStorageWriter {
 public:
  virtual ~IStorageWriter() = default;
  // Writes a child entry below the index element of its parent.
  virtual void WriteEntry(IStorageWriteEntry& child, const TXMLEntryType& parentNode) = 0;
};

// An object that writes itself as one entry of a storage container.
class IStorageWriteEntry {
 public:
  virtual ~IStorageWriteEntry() = default;
  virtual QString GetEntryType() = 0;
  virtual QString GetDescription() = 0;
  // False skips the entry and all it would write.
  virtual bool GetWriteEnabled() = 0;
  // The stored items in order; nullptr ends them. The writer owns and frees each stream.
  virtual std::unique_ptr<QIODevice> GetFirstStream(const TWriteSettings& settings) = 0;
  virtual std::unique_ptr<QIODevice> GetNextStream(const TWriteSettings& settings) = 0;
  virtual void WriteProperties(XmlElement infoNode, const TWriteSettings& settings) = 0;
  // Hands each child write entry to writer.WriteEntry(child, entryNode).
  virtual void WriteChildren(IStorageWriter& writer, const TXMLEntryType& entryNode,
                             const TWriteSettings& settings) = 0;
};

// A write entry that stores nothing of its own, neither items nor properties: only its children.
class ChildrenOnlyWriteEntry : public IStorageWriteEntry {
 public:
  bool GetWriteEnabled() override { return true; }
  std::unique_ptr<QIODevice> GetFirstStream(const TWriteSettings&) override { return nullptr; }
  std::unique_ptr<QIODevice> GetNextStream(const TWriteSettings&) override { return nullptr; }
  void WriteProperties(XmlElement, const TWriteSettings&) override {}
};

// An object told before and after a save. EndSave also follows a failed save.
class IStorageParticipant {
 public:
  virtual ~IStorageParticipant() = default;
  virtual void BeginSave(IStorageWriter& writer) = 0;
  virtual void EndSave(IStorageWriter& writer) = 0;
};

}  // namespace jov
