/*
 * Builds read entries from XML entry nodes by their registered type and runs their read steps over
 * the child tree. CreateEntry finds the type's row, calls its maker for the first construction
 * phase, then Construct, which reads the properties and asks the same factory for each child node,
 * recursively. BeginRead and EndRead pass down the children in order.
 */
#include "shared/storage/StorageEntryFactory.h"

#include <QBuffer>

#include "shared/storage/ReadLimits.h"

namespace jov {

TStorageReadEntry::TStorageReadEntry(const TXMLEntryType& entryNode, TStorageMetaData* metaData)
    : entryNode_(entryNode), metaData_(metaData) {}

TStorageReadEntry::~TStorageReadEntry() = default;

void TStorageReadEntry::Construct() {
  ReadProperties(entryNode_.GetInfo());
  const TStorageEntryFactory& factory = TStorageEntryFactory::GetInstance();
  for (const TXMLEntryType& node : entryNode_.GetChildren().Entries()) {
    // A child node of empty or unregistered type yields nullptr and is left out, so child indices
    // count only the entries built.
    if (auto child = factory.CreateEntry(node, metaData_)) children_.push_back(std::move(child));
  }
}

void TStorageReadEntry::ReadProperties(XmlElement) {}

void TStorageReadEntry::BeginRead(IStorageContext* context) {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    try {
      children_[i]->BeginRead(context);
    } catch (...) {
      // k stops before i, so the child that raised gets no EndRead.
      for (std::size_t k = 0; k < i; ++k) {
        try {
          children_[k]->EndRead(context);
        } catch (const Exception&) {
          // The first error is the one to report.
        }
      }
      throw;
    }
  }
}

void TStorageReadEntry::EndRead(IStorageContext* context) {
  TStorageErrorList errors;
  // Every child is ended even after one fails; only jov::Exception is collected.
  for (const auto& child : children_) errors.Run([&] { child->EndRead(context); });
  errors.RaiseIfAny();
}

void TStorageReadEntry::StreamRead(std::unique_ptr<QIODevice>&, int, IStorageContext*) {}

std::unique_ptr<QIODevice> TStorageReadEntry::CreateStream(int, IStorageContext*) {
  auto buffer = std::make_unique<QBuffer>();
  // Opened ReadWrite so the extracted item can be written and then read back from the same buffer.
  buffer->open(QIODevice::ReadWrite);
  return buffer;
}

qint64 TStorageReadEntry::ItemLimit(int, const QIODevice& stream) const { return ItemLimitFor(stream); }

bool TStorageReadEntry::ReadChildren(IStorageReader&, IStorageContext*) { return false; }

TStorageReadEntry& TStorageReadEntry::GetItem(int index) const {
  if (index < 0 || index >= GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return *children_[static_cast<std::size_t>(index)];
}

TStorageEntryFactory& TStorageEntryFactory::GetInstance() {
  static TStorageEntryFactory factory;
  return factory;
}

void TStorageEntryFactory::RegisterEntry(const QString& entryType, TStorageEntryClass entryClass) {
  if (IsRegistered(entryType))
    throw Exception(QStringLiteral("Entry registred twice in TStorageEntryFactory.RegisterEntry"));
  rows_.push_back({entryType, std::move(entryClass)});
}

void TStorageEntryFactory::UnregisterEntry(const QString& entryType) {
  // RegisterEntry keeps types unique, so erasing the first match removes the only one.
  for (auto it = rows_.begin(); it != rows_.end(); ++it) {
    if (it->entryType == entryType) {
      rows_.erase(it);
      return;
    }
  }
}

bool TStorageEntryFactory::IsRegistered(const QString& entryType) const {
  for (const TFactoryInfo& row : rows_)
    if (row.entryType == entryType) return true;
  return false;
}

std::unique_ptr<TStorageReadEntry> TStorageEntryFactory::CreateEntry(const TXMLEntryType& entryNode,
                                                                     TStorageMetaData* metaData) const {
  const QString type = entryNode.GetType();
  if (type.isEmpty()) return nullptr;  // an entry without a type is unknown, whatever is registered
  for (const TFactoryInfo& row : rows_) {
    if (row.entryType != type) continue;
    std::unique_ptr<TStorageReadEntry> entry = row.entryClass(entryNode, metaData);
    // A maker that returns nullptr gets no second phase, and the null passes on to the caller.
    if (entry) entry->Construct();
    return entry;
  }
  return nullptr;
}

}  // namespace jov
