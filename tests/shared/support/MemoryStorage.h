#pragma once

#include <QMap>
#include <memory>

#include "shared/storage/StorageEntryFactory.h"
#include "shared/storage/StorageTypes.h"

namespace jov::test {

// A storage container in memory: write entries go into an index with their items kept by name,
// and the index is read back through the entry factory as the real container does, so that
// entries can be tested without a zip file.
class MemoryStorage : public IStorageWriter, public IStorageReader {
 public:
  void Write(IStorageWriteEntry& top) {
    if (top.GetWriteEnabled()) WriteInto(top, index.Add());
  }
  void WriteEntry(IStorageWriteEntry& child, const TXMLEntryType& parentNode) override {
    if (child.GetWriteEnabled()) WriteInto(child, parentNode.GetChildren().Add());
  }

  // Reads every top entry with the context: BeginRead, the items and children, EndRead.
  void Read(IStorageContext* context) {
    for (int i = 0; i < index.Count(); ++i) {
      std::unique_ptr<TStorageReadEntry> entry =
          TStorageEntryFactory::GetInstance().CreateEntry(index.Entry(i), &metaData);
      if (!entry) continue;
      entry->BeginRead(context);
      ReadEntry(*entry, context);
      entry->EndRead(context);
    }
  }
  void ReadEntry(TStorageReadEntry& entry, IStorageContext* context) override {
    const QStringList names = entry.EntryNode().ItemNames();
    for (int i = 0; i < names.size(); ++i) {
      std::unique_ptr<QIODevice> stream = entry.CreateStream(i, context);
      if (stream) stream->write(items.value(names[i]));
      entry.StreamRead(stream, i, context);
    }
    if (!entry.ReadChildren(*this, context))
      for (int i = 0; i < entry.GetCount(); ++i) ReadEntry(entry.GetItem(i), context);
  }

  TXMLFileType index = NewFileIndex();
  QMap<QString, QByteArray> items;
  TStorageMetaData metaData;
  TWriteSettings settings;

 private:
  void WriteInto(IStorageWriteEntry& entry, TXMLEntryType node) {
    node.SetType(entry.GetEntryType());
    node.SetDescr(entry.GetDescription());
    for (auto stream = entry.GetFirstStream(settings); stream; stream = entry.GetNextStream(settings)) {
      const QString name = QStringLiteral("item%1").arg(items.size());
      items.insert(name, stream->readAll());
      node.GetNames().Add(name);
    }
    entry.WriteProperties(node.GetInfo(), settings);
    entry.WriteChildren(*this, node, settings);
  }
};

}  // namespace jov::test
