#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "platform/Exception.h"

struct _xmlDoc;
struct _xmlNode;

namespace jov {

// A document that cannot be parsed, loaded or saved.
JOV_DECLARE_EXCEPTION(EXmlError, Exception);

class XmlDocument;

// A handle to an element of an XmlDocument; valid while its document lives and the element is in it.
// A default-constructed handle is null; reading through a null handle gives empty results.
class XmlElement {
 public:
  XmlElement() = default;
  explicit XmlElement(_xmlNode* node) : node_(node) {}

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const XmlElement& other) const { return node_ == other.node_; }

  QString Name() const;
  // The text content of the element and everything below it.
  QString Text() const;
  // Replaces the element's content with one text node (an empty text leaves it empty).
  void SetText(const QString& text);

  bool HasAttribute(const QString& name) const;
  // Whether the element carries any attribute at all.
  bool HasAttributes() const;
  QString Attribute(const QString& name, const QString& defaultValue = QString()) const;
  void SetAttribute(const QString& name, const QString& value);
  void RemoveAttribute(const QString& name);

  // Child elements, all of them or those with the given name, in document order.
  std::vector<XmlElement> Children(const QString& name = QString()) const;
  int ChildCount(const QString& name = QString()) const;
  // The first child element with that name, or a null handle.
  XmlElement FirstChild(const QString& name) const;
  // The index-th child element with that name (from 0), or a null handle.
  XmlElement ChildAt(const QString& name, int index) const;
  // The first child element with that name, created empty at the end when missing.
  XmlElement GetOrAddChild(const QString& name);
  // A new child element at the end, with an optional text.
  XmlElement AddChild(const QString& name, const QString& text = QString());
  // A new child element before the index-th child element of that name (at the end when there are
  // index of them).
  XmlElement InsertChild(int index, const QString& name, const QString& text = QString());

  // A deep copy of an element (of any document) as the new last child element.
  XmlElement AppendCopyOf(const XmlElement& element);

  XmlElement Parent() const;
  // Takes the element out of its document and frees it; the handle becomes null.
  void Remove();

  _xmlNode* Raw() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

struct XmlParseOptions {
  // Whitespace-only text between elements is kept (false drops it).
  bool keepBlanks = true;
};

struct XmlSaveOptions {
  bool declaration = true;
  // Adds encoding="UTF-8" to the declaration; the output is UTF-8 either way.
  bool encodingAttribute = false;
  bool indent = false;
};

// An XML document (libxml2) and everything in it. Parsing never reaches the network, loads no DTD
// and refuses entity declarations, so neither external nor expanding entities are possible.
class XmlDocument {
 public:
  // An empty document, version "1.0".
  XmlDocument();
  ~XmlDocument();
  XmlDocument(XmlDocument&& other) noexcept;
  XmlDocument& operator=(XmlDocument&& other) noexcept;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Raise EXmlError with the parser's message and position.
  static XmlDocument ParseMemory(const QByteArray& data, const XmlParseOptions& options = {});
  // What was read from the file source, which errors name.
  static XmlDocument ParseContentOf(const QByteArray& data, const QString& source,
                                    const XmlParseOptions& options = {});
  static XmlDocument ParseFile(const QString& path, const XmlParseOptions& options = {});
  // Takes ownership of a document made by another libxml2 user (for example a transformation).
  static XmlDocument Adopt(_xmlDoc* doc);
  // Gives the document to another libxml2 user that frees it; this object becomes empty.
  _xmlDoc* Release();

  // The root element, or a null handle.
  XmlElement Root() const;
  // A new root element replacing any old one.
  XmlElement CreateRoot(const QString& name);
  // A deep copy of an element (of any document) as the new root, replacing any old one.
  XmlElement SetRootCopyOf(const XmlElement& element);

  QByteArray Save(const XmlSaveOptions& options = {}) const;
  // Replaces the file as a whole (temp file in the same folder, then rename); raises EXmlError.
  void SaveToFile(const QString& path, const XmlSaveOptions& options = {}) const;

  _xmlDoc* Raw() const { return doc_; }

 private:
  explicit XmlDocument(_xmlDoc* doc) : doc_(doc) {}
  _xmlDoc* doc_ = nullptr;
};

}  // namespace jov
