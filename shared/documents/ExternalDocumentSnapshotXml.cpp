/*
 * Binds the "ED_Snapshot" exchange XML to thin typed handles: a root with a "TempPath" text and a
 * "child-list" of "item" elements, each with a "_tempfile" child. Each handle pairs a shared
 * pointer to the XmlDocument with one element, so any handle keeps the whole document alive. The
 * getters go through GetOrAddChild, so reading a missing field adds it empty; HasChildList is the
 * only check that creates nothing. Loading parses a file, checks the root name and caps the item
 * count; NewED_Snapshot starts an empty root, and saving writes the whole document.
 */
#include "shared/documents/ExternalDocumentSnapshotXml.h"

#include <QFileInfo>

#include "shared/framework/ResourceStrings.h"
#include "shared/storage/ReadLimits.h"
#include "shared/storage/StorageExceptions.h"

namespace jov {

namespace {

const QString kRoot = QStringLiteral("ED_Snapshot");
const QString kTempPath = QStringLiteral("TempPath");
const QString kChildList = QStringLiteral("child-list");
const QString kItem = QStringLiteral("item");
const QString kTempFile = QStringLiteral("_tempfile");

}  // namespace

QString TXMLItemType::Get_tempfile() const { return XmlElement(element_).GetOrAddChild(kTempFile).Text(); }

void TXMLItemType::Set_tempfile(const QString& value) {
  XmlElement(element_).GetOrAddChild(kTempFile).SetText(value);
}

int TXMLChildlistType::Count() const { return element_.ChildCount(kItem); }

// ChildAt gives a null element for an index past the last item, so both ends of the range raise
// the same error.
TXMLItemType TXMLChildlistType::Get_Item(int index) const {
  const XmlElement item = element_.ChildAt(kItem, index);
  if (index < 0 || item.IsNull())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return TXMLItemType(doc_, item);
}

// Builds every handle in one walk of the children instead of looking each item up by index through
// Get_Item.
std::vector<TXMLItemType> TXMLChildlistType::Items() const {
  std::vector<TXMLItemType> items;
  for (const XmlElement& element : element_.Children(kItem)) items.emplace_back(doc_, element);
  return items;
}

TXMLItemType TXMLChildlistType::Add() { return TXMLItemType(doc_, XmlElement(element_).AddChild(kItem)); }

TXMLItemType TXMLChildlistType::Insert(int index) {
  return TXMLItemType(doc_, XmlElement(element_).InsertChild(index, kItem));
}

QString TXMLED_SnapshotType::Get_TempPath() const {
  return XmlElement(element_).GetOrAddChild(kTempPath).Text();
}

void TXMLED_SnapshotType::Set_TempPath(const QString& value) {
  XmlElement(element_).GetOrAddChild(kTempPath).SetText(value);
}

TXMLChildlistType TXMLED_SnapshotType::Get_Child_list() const {
  return TXMLChildlistType(doc_, XmlElement(element_).GetOrAddChild(kChildList));
}

bool TXMLED_SnapshotType::HasChildList() const { return !element_.FirstChild(kChildList).IsNull(); }

TXMLED_SnapshotType GetED_Snapshot(std::shared_ptr<XmlDocument> document) {
  // A null document is treated like a wrong root and raises the same "Interface not supported"
  // error.
  const XmlElement root = document ? document->Root() : XmlElement();
  if (root.IsNull() || root.Name() != kRoot) throw EXmlError(QStringLiteral("Interface not supported"));
  return TXMLED_SnapshotType(std::move(document), root);
}

TXMLED_SnapshotType NewED_Snapshot() {
  auto document = std::make_shared<XmlDocument>();
  const XmlElement root = document->CreateRoot(kRoot);
  return TXMLED_SnapshotType(std::move(document), root);
}

TXMLED_SnapshotType LoadED_SnapshotFile(const QString& fileName) {
  TXMLED_SnapshotType snapshot = GetED_Snapshot(
      std::make_shared<XmlDocument>(XmlDocument::ParseContentOf(ReadXmlItem(fileName), fileName)));
  // The item count is checked against the read limits only after the whole file has been parsed
  // and its root accepted.
  CheckEntryCount(snapshot.Element().FirstChild(kChildList).ChildCount(kItem), fileName);
  return snapshot;
}

void SaveED_SnapshotFile(const TXMLED_SnapshotType& snapshot, const QString& fileName) {
  // A default-constructed snapshot has no document, so there is nothing to write.
  if (!snapshot.Document()) throw EXmlError(QStringLiteral("Cannot save an empty snapshot"));
  snapshot.Document()->SaveToFile(fileName);
}

}  // namespace jov
