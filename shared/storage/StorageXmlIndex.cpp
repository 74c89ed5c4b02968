/*
 * Implements the index handles and the functions that create, parse, save and count an index. The
 * list handles count, fetch, append and insert "name" or "entry" children of their element, and
 * each entry handle reads and writes the "type" attribute and the "descr", "name", "names", "info"
 * and "children" elements. Every handle built here gets the same shared_ptr to the document, so
 * any one handle keeps the whole tree alive. The entry getters go through GetOrAddChild, so
 * reading a field that is missing adds it, empty, to the document.
 */
#include "shared/storage/StorageXmlIndex.h"

namespace jov {
namespace {

const QString kEntry = QStringLiteral("entry");
const QString kName = QStringLiteral("name");

// Guards the index accessors: with a count of 3, the indices 0 to 2 pass, while -1 or 3 raise
// EListError with the index in the message.
void CheckIndex(int index, int count) {
  if (index < 0 || index >= count)
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

}  // namespace

int TXMLNamesType::Count() const { return element_.ChildCount(kName); }

QString TXMLNamesType::Name(int index) const {
  // Count is asked again on every call, so a loop over Name(i) is best replaced by one call to
  // Names().
  CheckIndex(index, Count());
  return element_.ChildAt(kName, index).Text();
}

XmlElement TXMLNamesType::Add(const QString& name) { return element_.AddChild(kName, name); }

XmlElement TXMLNamesType::Insert(int index, const QString& name) {
  return element_.InsertChild(index, kName, name);
}

QStringList TXMLNamesType::Names() const {
  QStringList result;
  for (const XmlElement& name : element_.Children(kName)) result.append(name.Text());
  return result;
}

int TXMLEntryList::Count() const { return element_.ChildCount(kEntry); }

TXMLEntryType TXMLEntryList::Entry(int index) const {
  CheckIndex(index, Count());
  return TXMLEntryType(doc_, element_.ChildAt(kEntry, index));
}

std::vector<TXMLEntryType> TXMLEntryList::Entries() const {
  std::vector<TXMLEntryType> result;
  for (const XmlElement& entry : element_.Children(kEntry)) result.emplace_back(doc_, entry);
  return result;
}

TXMLEntryType TXMLEntryList::Add() { return TXMLEntryType(doc_, element_.AddChild(kEntry)); }

TXMLEntryType TXMLEntryList::Insert(int index) {
  return TXMLEntryType(doc_, element_.InsertChild(index, kEntry));
}

// Save and SaveToFile pass the same options, so the bytes in memory and the file on disk have the
// same form.
QByteArray TXMLFileType::Save() const { return doc_->Save({true, false, false}); }

void TXMLFileType::SaveToFile(const QString& path) const { doc_->SaveToFile(path, {true, false, false}); }

QString TXMLEntryType::GetType() const { return element_.Attribute(QStringLiteral("type")); }

QString TXMLEntryType::GetDescr() const {
  // GetOrAddChild is called on a copy of the element handle, so this const getter can still add an
  // empty "descr" when none exists.
  return XmlElement(element_).GetOrAddChild(QStringLiteral("descr")).Text();
}

QString TXMLEntryType::GetName() const { return XmlElement(element_).GetOrAddChild(kName).Text(); }

TXMLNamesType TXMLEntryType::GetNames() const {
  return TXMLNamesType(doc_, XmlElement(element_).GetOrAddChild(QStringLiteral("names")));
}

XmlElement TXMLEntryType::GetInfo() const {
  return XmlElement(element_).GetOrAddChild(QStringLiteral("info"));
}

TXMLChildEntriesType TXMLEntryType::GetChildren() const {
  return TXMLChildEntriesType(doc_, XmlElement(element_).GetOrAddChild(QStringLiteral("children")));
}

// The type is an attribute rather than a child element, so setting it adds no element.
void TXMLEntryType::SetType(const QString& type) { element_.SetAttribute(QStringLiteral("type"), type); }

void TXMLEntryType::SetDescr(const QString& descr) {
  element_.GetOrAddChild(QStringLiteral("descr")).SetText(descr);
}

void TXMLEntryType::SetName(const QString& name) { element_.GetOrAddChild(kName).SetText(name); }

QStringList TXMLEntryType::ItemNames() const {
  const QStringList names = GetNames().Names();
  // With "names" holding "a" and "b", the result is {"a", "b"}; with no names it is {GetName()},
  // which is {""} when "name" is missing too. Either way, the calls may add empty "names" and
  // "name" elements.
  return names.isEmpty() ? QStringList{GetName()} : names;
}

TXMLFileType NewFileIndex() {
  // The document lives in a shared_ptr so that the returned handle, and every handle derived from
  // it, share ownership of it.
  auto doc = std::make_shared<XmlDocument>();
  const XmlElement root = doc->CreateRoot(QStringLiteral("file"));
  return TXMLFileType(std::move(doc), root);
}

TXMLFileType GetFileIndex(const QByteArray& data) {
  // The parsed document moves into a shared_ptr; its root element, whatever its tag, becomes the
  // list element.
  auto doc = std::make_shared<XmlDocument>(XmlDocument::ParseMemory(data));
  const XmlElement root = doc->Root();
  return TXMLFileType(std::move(doc), root);
}

namespace {

// Only "children" elements are followed, without creating any; the parser bounds the depth.
qint64 CountBelow(const XmlElement& list) {
  qint64 count = 0;
  // For example, a root with two entries, the first holding a "children" element with three
  // entries, counts 2 + 3 = 5.
  for (const XmlElement& entry : list.Children(kEntry)) {
    ++count;
    // Each "children" element of an entry is followed, so an entry with two such elements counts
    // the entries below both of them.
    for (const XmlElement& children : entry.Children(QStringLiteral("children")))
      count += CountBelow(children);
  }
  return count;
}

}  // namespace

// Counting starts at the root "file" element, so the root itself is not counted.
qint64 CountAllEntries(const TXMLFileType& index) { return CountBelow(index.Element()); }

// readAll takes everything from the device's current position to its end, and the bytes are then
// parsed as in the overload above.
TXMLFileType GetFileIndex(QIODevice& stream) { return GetFileIndex(stream.readAll()); }

}  // namespace jov
