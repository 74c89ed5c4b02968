#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/xml/Xml.h"

namespace jov {

// The "index.xml" item of a storage container: root "file" holding "entry" elements, each with a
// "type" attribute, "descr", optional "names" (one "name" per stored item), "info" and optional
// "children". The handles below share the document, so a read entry keeps its node alive.
// Reading an element accessor creates the element empty when it is missing.

class TXMLEntryType;

class TXMLNamesType {
 public:
  TXMLNamesType() = default;
  TXMLNamesType(std::shared_ptr<XmlDocument> doc, XmlElement element)
      : doc_(std::move(doc)), element_(element) {}
  int Count() const;
  // Raises EListError for an index outside the list.
  QString Name(int index) const;
  XmlElement Add(const QString& name);
  XmlElement Insert(int index, const QString& name);
  // Every name in order, in one pass over the element's children.
  QStringList Names() const;
  XmlElement Element() const { return element_; }

 private:
  std::shared_ptr<XmlDocument> doc_;
  XmlElement element_;
};

// "file" and "children": collections of "entry" elements.
class TXMLEntryList {
 public:
  TXMLEntryList() = default;
  TXMLEntryList(std::shared_ptr<XmlDocument> doc, XmlElement element)
      : doc_(std::move(doc)), element_(element) {}
  int Count() const;
  // Raises EListError for an index outside the list.
  TXMLEntryType Entry(int index) const;
  TXMLEntryType Add();
  TXMLEntryType Insert(int index);
  // Every entry in order, in one pass over the element's children.
  std::vector<TXMLEntryType> Entries() const;
  XmlElement Element() const { return element_; }

 protected:
  std::shared_ptr<XmlDocument> doc_;
  XmlElement element_;
};

class TXMLChildEntriesType : public TXMLEntryList {
 public:
  using TXMLEntryList::TXMLEntryList;
};

class TXMLFileType : public TXMLEntryList {
 public:
  using TXMLEntryList::TXMLEntryList;
  const std::shared_ptr<XmlDocument>& Document() const { return doc_; }
  // Declaration version "1.0" without encoding, UTF-8, not indented.
  QByteArray Save() const;
  void SaveToFile(const QString& path) const;
};

class TXMLEntryType {
 public:
  TXMLEntryType() = default;
  TXMLEntryType(std::shared_ptr<XmlDocument> doc, XmlElement element)
      : doc_(std::move(doc)), element_(element) {}
  bool IsNull() const { return element_.IsNull(); }

  // The "type" attribute; empty when missing.
  QString GetType() const;
  QString GetDescr() const;
  // The single item name used when "names" holds none.
  QString GetName() const;
  TXMLNamesType GetNames() const;
  XmlElement GetInfo() const;
  TXMLChildEntriesType GetChildren() const;
  void SetType(const QString& type);
  void SetDescr(const QString& descr);
  void SetName(const QString& name);

  // The stored item names in stream order: those of "names", else the single "name" (an empty
  // text when that is missing too, meaning one stream without an item).
  QStringList ItemNames() const;

  XmlElement Element() const { return element_; }

 private:
  std::shared_ptr<XmlDocument> doc_;
  XmlElement element_;
};

using IXMLFileType = TXMLFileType;
using IXMLEntryType = TXMLEntryType;
using IXMLNamesType = TXMLNamesType;
using IXMLChildEntriesType = TXMLChildEntriesType;

// A new empty index.
TXMLFileType NewFileIndex();
// Parses an index from the device's current position to its end, whitespace kept, the encoding left
// to the parser. Raises EXmlError.
TXMLFileType GetFileIndex(QIODevice& stream);
TXMLFileType GetFileIndex(const QByteArray& data);
// The number of entries at every level of the index.
qint64 CountAllEntries(const TXMLFileType& index);

}  // namespace jov
