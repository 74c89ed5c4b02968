#pragma once

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "shared/storage/StorageTypes.h"

namespace jov {

class TStorageEntryFactory;

// Base of every read entry. Made by the entry factory in two phases: the subclass's constructor
// keeps the node and metadata, then the factory reads the properties and builds the children,
// so that ReadProperties and the children see the finished subclass.
class TStorageReadEntry {
 public:
  TStorageReadEntry(const TXMLEntryType& entryNode, TStorageMetaData* metaData);
  virtual ~TStorageReadEntry();
  TStorageReadEntry(const TStorageReadEntry&) = delete;
  TStorageReadEntry& operator=(const TStorageReadEntry&) = delete;

  // BeginRead on every child in order; when one raises, EndRead on those before it (their errors
  // dropped) and the first error passes on.
  virtual void BeginRead(IStorageContext* context);
  // EndRead on every child, also after failures; the failures as one EStorageException.
  virtual void EndRead(IStorageContext* context);
  // Gets the item's stream after extraction (nullptr when there is none). The reader frees the
  // stream afterwards unless the entry takes it out of the pointer.
  virtual void StreamRead(std::unique_ptr<QIODevice>& stream, int index, IStorageContext* context);
  // The stream an item is extracted into; default an empty memory stream open for writing.
  virtual std::unique_ptr<QIODevice> CreateStream(int index, IStorageContext* context);
  // The most bytes the reader extracts into that stream; default the read limit for its kind of
  // stream (a file on disk or memory).
  virtual qint64 ItemLimit(int index, const QIODevice& stream) const;
  // True when the entry read its children itself (or chose not to); default false.
  virtual bool ReadChildren(IStorageReader& reader, IStorageContext* context);

  int GetCount() const { return static_cast<int>(children_.size()); }
  // Raises EListError for an index outside the children.
  TStorageReadEntry& GetItem(int index) const;
  const TXMLEntryType& EntryNode() const { return entryNode_; }
  TStorageMetaData* MetaData() const { return metaData_; }

 protected:
  virtual void ReadProperties(XmlElement infoNode);

 private:
  friend class TStorageEntryFactory;
  // Second phase of construction.
  void Construct();

  TXMLEntryType entryNode_;
  TStorageMetaData* metaData_;
  std::vector<std::unique_ptr<TStorageReadEntry>> children_;
};

// Makes the read entry of one registered type (first construction phase only).
using TStorageEntryClass = std::function<std::unique_ptr<TStorageReadEntry>(const TXMLEntryType& entryNode,
                                                                            TStorageMetaData* metaData)>;

template <class Entry>
TStorageEntryClass StorageEntryClass() {
  return [](const TXMLEntryType& node, TStorageMetaData* metaData) -> std::unique_ptr<TStorageReadEntry> {
    return std::make_unique<Entry>(node, metaData);
  };
}

// Process-wide table of entry types. The modules that define entry types register them through
// explicit functions that the programs call at start.
class TStorageEntryFactory {
 public:
  static TStorageEntryFactory& GetInstance();

  // Raises jov::Exception when the type is registered already; the first registration stays.
  void RegisterEntry(const QString& entryType, TStorageEntryClass entryClass);
  // Nothing when the type is not registered.
  void UnregisterEntry(const QString& entryType);
  bool IsRegistered(const QString& entryType) const;
  // The finished read entry (properties read, children built) for the node's "type", compared
  // case-sensitively; nullptr for an unknown type.
  std::unique_ptr<TStorageReadEntry> CreateEntry(const TXMLEntryType& entryNode,
                                                 TStorageMetaData* metaData) const;

 private:
  TStorageEntryFactory() = default;
  struct TFactoryInfo {
    QString entryType;
    TStorageEntryClass entryClass;
  };
  std::vector<TFactoryInfo> rows_;
};

}  // namespace jov
