/*
 * Wraps libxml2 trees behind two types: XmlDocument owns one xmlDoc and frees it, while XmlElement
 * is a non-owning handle to one node whose methods read and edit that node in place. ParseMemory,
 * ParseContentOf and ParseFile all go through Parse, which installs handlers that stop at any
 * entity declaration, keeps libxml2's messages out of standard error and turns each failure into
 * an EXmlError naming the source, line and column. Saving writes UTF-8 through libxml2 and
 * prepends the declaration itself; SaveToFile hands those bytes to ReplacementFile. Freeing a node
 * or the document, through Remove, CreateRoot, SetRootCopyOf or the destructor, leaves any handle
 * into the freed part dangling.
 */
#include "platform/xml/Xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/files/ReadOnlyFile.h"
#include "platform/files/ReplacementFile.h"

namespace jov {
namespace {

// Each deleter lets a unique_ptr release its object with the matching libxml2 free function, so an
// early throw cannot leak the parser, buffer or string.
struct ParserDeleter {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct BufferDeleter {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
struct CharDeleter {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using ParserPtr = std::unique_ptr<xmlParserCtxt, ParserDeleter>;
using BufferPtr = std::unique_ptr<xmlBuffer, BufferDeleter>;
using CharPtr = std::unique_ptr<xmlChar, CharDeleter>;

QByteArray Utf8(const QString& text) { return text.toUtf8(); }
// The pointer lives only as long as the QByteArray; calls like X(Utf8(name)) work because the
// temporary lasts to the end of the full expression.
const xmlChar* X(const QByteArray& utf8) { return reinterpret_cast<const xmlChar*>(utf8.constData()); }
// A null libxml2 string, such as the content of an element without any, becomes a null QString.
QString FromX(const xmlChar* text) {
  return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// An empty name matches every element; text, comment and other non-element nodes never match.
bool IsElementNamed(const xmlNode* node, const QByteArray& name) {
  return node->type == XML_ELEMENT_NODE &&
         (name.isEmpty() || xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name.constData())) == 0);
}

// Entity declarations are where external entities and exponential expansion come from; no document
// of ours declares one, so the parse stops at the first (the only use of xmlStopParser here).
void RefuseEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
}
void RefuseUnparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
  xmlStopParser(static_cast<xmlParserCtxt*>(ctx));
}
// Errors go into the exception, not to standard error.
void IgnoreStructuredError(void*, xmlError*) {}

XmlDocument Parse(const QByteArray& data, const QString& source, const XmlParseOptions& options) {
  // xmlCtxtReadMemory takes an int length, so anything larger is refused before the cast below.
  if (data.size() > std::numeric_limits<int>::max())
    throw EXmlError(QStringLiteral("XML error: %1 is too large")
                        .arg(source.isEmpty() ? QStringLiteral("the document") : source));
  ParserPtr ctxt(xmlNewParserCtxt());
  if (!ctxt || !ctxt->sax) throw EXmlError(QStringLiteral("Cannot create an XML parser"));
  // The handlers are set before reading, so the very first entity declaration already reaches
  // them.
  ctxt->sax->entityDecl = RefuseEntityDecl;
  ctxt->sax->unparsedEntityDecl = RefuseUnparsedEntityDecl;
  ctxt->sax->serror = IgnoreStructuredError;
  // NOWARNING and NOERROR, together with the empty serror handler, keep messages off standard
  // error while the last error stays readable on the context.
  int flags = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
  if (!options.keepBlanks) flags |= XML_PARSE_NOBLANKS;
  // The source becomes the document URL in file-name encoding, so relative references resolve
  // against it; an empty source passes no URL.
  const QByteArray url = QFile::encodeName(source);
  xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), data.constData(), static_cast<int>(data.size()),
                                  url.isEmpty() ? nullptr : url.constData(), nullptr, flags);
  // Adopted at once so every throw below frees the tree; a null doc gives an empty object.
  XmlDocument result = XmlDocument::Adopt(doc);
  const QString where = source.isEmpty() ? QString() : QStringLiteral(" in %1").arg(source);
  // Checked first, so a stop from the entity handlers gets its own message instead of the
  // parser's.
  if (ctxt->errNo == XML_ERR_USER_STOP)
    throw EXmlError(QStringLiteral("XML error%1: entity declarations are not allowed").arg(where));
  if (doc == nullptr || !ctxt->wellFormed) {
    const xmlError* error = xmlCtxtGetLastError(ctxt.get());
    QString message = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                              : QStringLiteral("the document is not well-formed");
    if (error && error->line > 0)
      throw EXmlError(QStringLiteral("XML error%1 at line %2, column %3: %4")
                          .arg(where)
                          .arg(error->line)
                          .arg(error->int2)
                          .arg(message));
    throw EXmlError(QStringLiteral("XML error%1: %2").arg(where, message));
  }
  if (result.Root().IsNull()) throw EXmlError(QStringLiteral("XML error%1: no root element").arg(where));
  return result;
}

}  // namespace

// --- XmlElement ---

QString XmlElement::Name() const { return node_ ? FromX(node_->name) : QString(); }

QString XmlElement::Text() const {
  if (!node_) return {};
  // xmlNodeGetContent joins the text of all descendants into a new string, which CharPtr frees
  // after it is copied.
  CharPtr content(xmlNodeGetContent(node_));
  return FromX(content.get());
}

void XmlElement::SetText(const QString& text) {
  if (!node_) return;
  // xmlNodeSetContent would read entity references out of the text; a text node takes it literally.
  while (node_->children) {
    // Every child is removed, child elements included, so the element ends up holding only the new
    // text.
    xmlNode* child = node_->children;
    xmlUnlinkNode(child);
    xmlFreeNode(child);
  }
  // An empty text adds no node, leaving the element with no children rather than an empty text
  // node.
  if (!text.isEmpty()) {
    const QByteArray utf8 = Utf8(text);
    xmlAddChild(node_, xmlNewDocTextLen(node_->doc, X(utf8), static_cast<int>(utf8.size())));
  }
}

bool XmlElement::HasAttribute(const QString& name) const {
  return node_ && xmlHasProp(node_, X(Utf8(name))) != nullptr;
}

bool XmlElement::HasAttributes() const { return node_ && node_->properties != nullptr; }

QString XmlElement::Attribute(const QString& name, const QString& defaultValue) const {
  // Checking first separates a missing attribute, which gives defaultValue, from one present with
  // an empty value, which gives an empty string.
  if (!HasAttribute(name)) return defaultValue;
  CharPtr value(xmlGetProp(node_, X(Utf8(name))));
  return FromX(value.get());
}

void XmlElement::SetAttribute(const QString& name, const QString& value) {
  if (node_) xmlSetProp(node_, X(Utf8(name)), X(Utf8(value)));
}

void XmlElement::RemoveAttribute(const QString& name) {
  if (!node_) return;
  if (xmlAttr* attr = xmlHasProp(node_, X(Utf8(name)))) xmlRemoveProp(attr);
}

std::vector<XmlElement> XmlElement::Children(const QString& name) const {
  std::vector<XmlElement> result;
  if (!node_) return result;
  const QByteArray utf8 = Utf8(name);
  // Only direct children are visited, in document order.
  for (xmlNode* child = node_->children; child; child = child->next)
    if (IsElementNamed(child, utf8)) result.emplace_back(child);
  return result;
}

int XmlElement::ChildCount(const QString& name) const { return static_cast<int>(Children(name).size()); }

XmlElement XmlElement::FirstChild(const QString& name) const { return ChildAt(name, 0); }

XmlElement XmlElement::ChildAt(const QString& name, int index) const {
  if (!node_ || index < 0) return {};
  const QByteArray utf8 = Utf8(name);
  // index counts down only on matching elements because && stops first: for index 2 the first two
  // matches turn it into 1 and 0 and the third is returned; fewer matches give a null handle.
  for (xmlNode* child = node_->children; child; child = child->next)
    if (IsElementNamed(child, utf8) && index-- == 0) return XmlElement(child);
  return {};
}

XmlElement XmlElement::GetOrAddChild(const QString& name) {
  XmlElement found = FirstChild(name);
  return found ? found : AddChild(name);
}

XmlElement XmlElement::AddChild(const QString& name, const QString& text) {
  if (!node_) return {};
  // Created in this element's document so it can be linked into the tree; failure raises instead
  // of returning a null handle.
  xmlNode* child = xmlNewDocNode(node_->doc, nullptr, X(Utf8(name)), nullptr);
  if (!child) throw EXmlError(QStringLiteral("Cannot create the element %1").arg(name));
  xmlAddChild(node_, child);
  XmlElement element(child);
  element.SetText(text);
  return element;
}

XmlElement XmlElement::AppendCopyOf(const XmlElement& element) {
  if (!node_ || !element) return {};
  // A recursive copy (extended=1) into this document, attributes and children included; the source
  // element and its document are left as they were.
  xmlNode* copy = xmlDocCopyNode(element.node_, node_->doc, /*extended=*/1);
  if (!copy) throw EXmlError(QStringLiteral("Cannot copy the element %1").arg(element.Name()));
  xmlAddChild(node_, copy);
  return XmlElement(copy);
}

XmlElement XmlElement::InsertChild(int index, const QString& name, const QString& text) {
  const XmlElement before = ChildAt(name, index);
  // A missing index-th child, a negative index or a null handle falls back to AddChild; past this
  // point before is non-null, which implies node_ is too.
  if (!before) return AddChild(name, text);
  xmlNode* child = xmlNewDocNode(node_->doc, nullptr, X(Utf8(name)), nullptr);
  if (!child) throw EXmlError(QStringLiteral("Cannot create the element %1").arg(name));
  xmlAddPrevSibling(before.node_, child);
  XmlElement element(child);
  element.SetText(text);
  return element;
}

XmlElement XmlElement::Parent() const {
  // The root's parent is the document node, not an element, so the root gives a null handle.
  if (!node_ || !node_->parent || node_->parent->type != XML_ELEMENT_NODE) return {};
  return XmlElement(node_->parent);
}

void XmlElement::Remove() {
  if (!node_) return;
  xmlUnlinkNode(node_);
  // Frees the whole subtree; any other handle to this element or below it dangles from here on.
  xmlFreeNode(node_);
  node_ = nullptr;
}

// --- XmlDocument ---

XmlDocument::XmlDocument() : doc_(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"))) {
  if (!doc_) throw EXmlError(QStringLiteral("Cannot create an XML document"));
}

XmlDocument::~XmlDocument() {
  if (doc_) xmlFreeDoc(doc_);
}

XmlDocument::XmlDocument(XmlDocument&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }

// Self-assignment does nothing; otherwise the current tree is freed before taking the other's,
// which is left empty.
XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept {
  if (this != &other) {
    if (doc_) xmlFreeDoc(doc_);
    doc_ = other.doc_;
    other.doc_ = nullptr;
  }
  return *this;
}

// A null doc is accepted and gives an object whose Root is null; Parse relies on this when parsing
// fails.
XmlDocument XmlDocument::Adopt(_xmlDoc* doc) { return XmlDocument(doc); }

_xmlDoc* XmlDocument::Release() { return std::exchange(doc_, nullptr); }

XmlDocument XmlDocument::ParseMemory(const QByteArray& data, const XmlParseOptions& options) {
  return Parse(data, QString(), options);
}

XmlDocument XmlDocument::ParseContentOf(const QByteArray& data, const QString& source,
                                        const XmlParseOptions& options) {
  return Parse(data, source, options);
}

XmlDocument XmlDocument::ParseFile(const QString& path, const XmlParseOptions& options) {
  ReadOnlyFile file;
  QByteArray data;
  // Open returns an errno value, turned into text by strerror; the whole file is read before
  // parsing, so parse errors name the path.
  if (const int error = file.Open(path); error != 0)
    throw EXmlError(
        QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
  if (!file.ReadAt(0, file.Size(), data)) throw EXmlError(QStringLiteral("Cannot read %1").arg(path));
  return Parse(data, path, options);
}

XmlElement XmlDocument::Root() const { return doc_ ? XmlElement(xmlDocGetRootElement(doc_)) : XmlElement(); }

XmlElement XmlDocument::CreateRoot(const QString& name) {
  xmlNode* root = xmlNewDocNode(doc_, nullptr, X(Utf8(name)), nullptr);
  if (!root) throw EXmlError(QStringLiteral("Cannot create the element %1").arg(name));
  // xmlDocSetRootElement unlinks the old root and hands it back; freeing it invalidates handles
  // into it.
  if (xmlNode* old = xmlDocSetRootElement(doc_, root)) xmlFreeNode(old);
  return XmlElement(root);
}

XmlElement XmlDocument::SetRootCopyOf(const XmlElement& element) {
  if (!element) return {};
  // The copy is made before the old root is freed, so element may be the current root or lie
  // inside it.
  xmlNode* copy = xmlDocCopyNode(element.Raw(), doc_, /*extended=*/1);
  if (!copy) throw EXmlError(QStringLiteral("Cannot copy the element %1").arg(element.Name()));
  if (xmlNode* old = xmlDocSetRootElement(doc_, copy)) xmlFreeNode(old);
  return XmlElement(copy);
}

QByteArray XmlDocument::Save(const XmlSaveOptions& options) const {
  BufferPtr buffer(xmlBufferCreate());
  if (!buffer || !doc_) throw EXmlError(QStringLiteral("Cannot save the XML document"));
  // libxml2 writes non-ASCII as character references when no encoding is named, so it gets UTF-8
  // and we write the declaration ourselves, with or without the encoding attribute.
  int flags = XML_SAVE_NO_DECL;
  // The declaration is suppressed in every case and written below; XML_SAVE_FORMAT only adds
  // indentation.
  if (options.indent) flags |= XML_SAVE_FORMAT;
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", flags);
  if (!save) throw EXmlError(QStringLiteral("Cannot save the XML document"));
  const long written = xmlSaveDoc(save, doc_);
  // xmlSaveClose flushes into the buffer, so both its result and the byte count are checked.
  if (xmlSaveClose(save) < 0 || written < 0) throw EXmlError(QStringLiteral("Cannot save the XML document"));
  QByteArray result;
  if (options.declaration) {
    result = options.encodingAttribute ? QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
                                       : QByteArrayLiteral("<?xml version=\"1.0\"?>\n");
  }
  result.append(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
  return result;
}

void XmlDocument::SaveToFile(const QString& path, const XmlSaveOptions& options) const {
  try {
    ReplacementFile file(path);
    // Save runs inside the try, but its EXmlError is no EOSError and passes through unchanged;
    // only file errors are rewrapped with the path.
    file.Write(Save(options));
    file.Commit();
  } catch (const EOSError& e) {
    throw EXmlError(QStringLiteral("Cannot write %1: %2").arg(path, e.Message()));
  }
}

}  // namespace jov
