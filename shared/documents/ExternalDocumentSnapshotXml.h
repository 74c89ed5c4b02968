#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/xml/Xml.h"

namespace jov {

// The exchange document "ED_Snapshot": the writing manager's temp folder and one "item" per
// document. The handles share the document. Reading an element accessor creates the element empty
// when it is missing.

class TXMLItemType {
 public:
  TXMLItemType() = default;
  TXMLItemType(std::shared_ptr<XmlDocument> doc, XmlElement element)
      : doc_(std::move(doc)), element_(element) {}
  QString Get_tempfile() const;
  void Set_tempfile(const QString& value);
  XmlElement Element() const { return element_; }

 private:
  std::shared_ptr<XmlDocument> doc_;
  XmlElement element_;
};

class TXMLChildlistType {
 public:
  TXMLChildlistType() = default;
  TXMLChildlistType(std::shared_ptr<XmlDocument> doc, XmlElement element)
      : doc_(std::move(doc)), element_(element) {}
  int Count() const;
  // Raises EListError for an index outside the list.
  TXMLItemType Get_Item(int index) const;
  // All items in one pass, for walks over the whole list.
  std::vector<TXMLItemType> Items() const;
  TXMLItemType Add();
  TXMLItemType Insert(int index);

 private:
  std::shared_ptr<XmlDocument> doc_;
  XmlElement element_;
};

class TXMLED_SnapshotType {
 public:
  TXMLED_SnapshotType() = default;
  TXMLED_SnapshotType(std::shared_ptr<XmlDocument> doc, XmlElement element)
      : doc_(std::move(doc)), element_(element) {}
  QString Get_TempPath() const;
  void Set_TempPath(const QString& value);
  TXMLChildlistType Get_Child_list() const;
  // True when the snapshot has a "child-list" (reading does not create it).
  bool HasChildList() const;
  const std::shared_ptr<XmlDocument>& Document() const { return doc_; }
  XmlElement Element() const { return element_; }

 private:
  std::shared_ptr<XmlDocument> doc_;
  XmlElement element_;
};

using IXMLED_SnapshotType = TXMLED_SnapshotType;
using IXMLChildlistType = TXMLChildlistType;
using IXMLItemType = TXMLItemType;

// The root of a loaded document; raises EXmlError when the root is not "ED_Snapshot".
TXMLED_SnapshotType GetED_Snapshot(std::shared_ptr<XmlDocument> document);
// A new document, version "1.0", with an empty root "ED_Snapshot".
TXMLED_SnapshotType NewED_Snapshot();

// Parses a snapshot file (no network, no DTD) and binds it; raises EXmlError, or EStorageException
// for a file or a number of items beyond the read limits.
TXMLED_SnapshotType LoadED_SnapshotFile(const QString& fileName);
// Writes the snapshot into FileName, replacing it whole; raises EXmlError.
void SaveED_SnapshotFile(const TXMLED_SnapshotType& snapshot, const QString& fileName);

}  // namespace jov
