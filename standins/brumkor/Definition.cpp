/*
 * Turns a workflow definition's XML into the Definition tree of headlines, panels and nodes, and
 * checks it while reading. DefinitionReader walks the text once with a QXmlStreamReader: Read
 * takes the "workflow" root and its "headline" elements, each headline reads its panels, each
 * panel its nodes, and groups read their own nodes recursively. Each fault throws EngineError
 * naming the file and line, so the caller gets either a full definition or none. FindNode and
 * GroupPath then search the finished tree depth-first in document order, which relies on ids being
 * unique across the whole document.
 */
#include "standins/brumkor/Definition.h"

#include <QFile>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>
#include <functional>

#include "standins/brumkor/EngineError.h"
#include "standins/brumkor/PlainFile.h"

namespace jov::brumkor {

namespace {

// Deeper nesting than any real workflow needs; a limit keeps a hostile file from
// exhausting the stack.
constexpr int kMaxGroupDepth = 16;

// A reader is used once: ids_ collects every id seen so far, so the uniqueness check covers the
// whole document.
class DefinitionReader {
 public:
  DefinitionReader(const QByteArray& xml, const QString& fileName) : xml_(xml), fileName_(fileName) {}

  // The "name" attribute is optional and stays empty when missing; any root child other than
  // "headline" fails.
  Definition Read() {
    Definition def;
    if (!NextStart()) Fail(QStringLiteral("no document element"));
    if (xml_.name() != u"workflow") Fail(QStringLiteral("the document element must be \"workflow\""));
    def.name = xml_.attributes().value(QLatin1String("name")).toString();
    while (NextChild()) {
      if (xml_.name() != u"headline") Unexpected();
      def.headlines.push_back(ReadHeadline());
    }
    // Anything after the document element must still be well-formed.
    while (!xml_.atEnd()) xml_.readNext();
    CheckReader();
    return def;
  }

 private:
  [[noreturn]] void Fail(const QString& what) {
    throw EngineError(QStringLiteral("The workflow definition %1 is not valid (line %2): %3.")
                          .arg(fileName_)
                          .arg(xml_.lineNumber())
                          .arg(what));
  }
  [[noreturn]] void Unexpected() { Fail(QStringLiteral("unexpected element \"%1\"").arg(xml_.name())); }

  // Syntax errors and an early end of the text found by QXmlStreamReader become the same
  // EngineError as the definition's own faults.
  void CheckReader() {
    if (xml_.hasError()) Fail(xml_.errorString());
  }

  // Skips comments, processing instructions and blank text before the root; a document type
  // declaration found before it fails at once.
  bool NextStart() {
    while (!xml_.atEnd()) {
      xml_.readNext();
      if (xml_.tokenType() == QXmlStreamReader::DTD)
        Fail(QStringLiteral("a document type declaration is not allowed"));
      if (xml_.isStartElement()) return true;
    }
    CheckReader();
    return false;
  }

  // Moves to the next child element of the current element; false at its end.
  bool NextChild() {
    // readNextStartElement returns false both at the current element's end tag and on an error, so
    // CheckReader is what tells the two apart.
    const bool found = xml_.readNextStartElement();
    CheckReader();
    return found;
  }

  // A missing attribute gives the empty text, which the callers treat as "not given".
  QString Attr(QLatin1String name) const { return xml_.attributes().value(name).toString(); }

  QString RequiredId() {
    const QString id = Attr(QLatin1String("id"));
    if (id.isEmpty()) Fail(QStringLiteral("element \"%1\" has no id").arg(xml_.name()));
    // Engine::Click splits page addresses on blanks and takes node ids from the parts, so an id
    // with a blank would not come back whole.
    for (QChar c : id)
      if (c.isSpace() || c == u'|' || c == u'"' || c == u',')
        Fail(QStringLiteral("the id \"%1\" holds a blank, comma, quote or bar").arg(id));
    if (id.contains(u"EXPANDED")) Fail(QStringLiteral("the id \"%1\" holds the word EXPANDED").arg(id));
    // The same set holds headline, panel and node ids, so a panel and a node cannot share an id
    // either.
    if (ids_.contains(id)) Fail(QStringLiteral("the id \"%1\" is used twice").arg(id));
    ids_.insert(id);
    return id;
  }

  Headline ReadHeadline() {
    Headline h;
    h.id = RequiredId();
    h.title = Attr(QLatin1String("title"));
    while (NextChild()) {
      if (xml_.name() != u"panel") Unexpected();
      h.panels.push_back(ReadPanel());
    }
    return h;
  }

  Panel ReadPanel() {
    Panel p;
    p.id = RequiredId();
    p.title = Attr(QLatin1String("title"));
    const QString type = Attr(QLatin1String("type"));
    // A missing "type" counts as 1.
    if (type == u"1" || type.isEmpty())
      p.type = 1;
    else if (type == u"2")
      p.type = 2;
    else
      Fail(QStringLiteral("panel type \"%1\" is neither 1 nor 2").arg(type));
    while (NextChild()) p.nodes.push_back(ReadNode(0));
    return p;
  }

  Node ReadNode(int depth) {
    Node n;
    const QStringView kind = xml_.name();
    // The element's name chooses the kind; any other name fails as an unexpected element.
    if (kind == u"checkbox")
      n.kind = NodeKind::CheckBox;
    else if (kind == u"radiogroup")
      n.kind = NodeKind::RadioGroup;
    else if (kind == u"note")
      n.kind = NodeKind::Note;
    else if (kind == u"command")
      n.kind = NodeKind::Command;
    else if (kind == u"link")
      n.kind = NodeKind::Link;
    else if (kind == u"group")
      n.kind = NodeKind::Group;
    else
      Unexpected();
    n.id = RequiredId();
    // Every attribute is read whatever the kind; ones the kind does not use stay empty or false.
    // The flags are true only for the exact text "true".
    n.text = Attr(QLatin1String("text"));
    n.help = Attr(QLatin1String("help"));
    n.files = Attr(QLatin1String("files")) == u"true";
    n.expanded = Attr(QLatin1String("expanded")) == u"true";
    n.program = Attr(QLatin1String("program"));
    n.command = Attr(QLatin1String("command"));
    n.param = Attr(QLatin1String("param"));
    n.url = Attr(QLatin1String("url"));
    if (n.kind == NodeKind::Command && n.command.isEmpty())
      Fail(QStringLiteral("command \"%1\" names no command").arg(n.id));
    if (n.kind == NodeKind::Link) CheckUrl(n);
    // Only radio groups take children ("option"), and only groups take nested nodes; a child of
    // any other node fails.
    while (NextChild()) {
      if (n.kind == NodeKind::RadioGroup && xml_.name() == u"option") {
        n.options.append(ReadOption());
      } else if (n.kind == NodeKind::Group) {
        // Top-level nodes have depth 0, so a group at depth 15 that has a child fails: nodes reach
        // at most 16 levels.
        if (depth + 1 >= kMaxGroupDepth) Fail(QStringLiteral("groups are nested too deeply"));
        n.children.push_back(ReadNode(depth + 1));
      } else {
        Unexpected();
      }
    }
    // Checked after the children are read, so every option of the group counts.
    if (n.kind == NodeKind::RadioGroup && n.options.isEmpty())
      Fail(QStringLiteral("radio group \"%1\" has no option").arg(n.id));
    return n;
  }

  Option ReadOption() {
    Option o{Attr(QLatin1String("value")), Attr(QLatin1String("text"))};
    // Engine::Click takes the chosen value as the last blank-separated part of a RADIO address, so
    // a value with a blank could never be chosen.
    if (o.value.isEmpty() || o.value.contains(u' '))
      Fail(QStringLiteral("an option needs a value without blanks"));
    // Whatever an option contains is skipped unread.
    xml_.skipCurrentElement();
    CheckReader();
    return o;
  }

  // Links open in the desktop's browser: only web and mail addresses, never local programs.
  void CheckUrl(const Node& n) {
    const QUrl url(n.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto"))
      Fail(QStringLiteral("link \"%1\" needs an http, https or mailto address").arg(n.id));
  }

  QXmlStreamReader xml_;
  QString fileName_;
  QSet<QString> ids_;
};

// Depth-first with a parent before its children; returns the first match, and ids are unique, so
// there is at most one.
const Node* FindIn(const std::vector<Node>& nodes, const QString& id) {
  for (const Node& n : nodes) {
    if (n.id == id) return &n;
    if (const Node* found = FindIn(n.children, id)) return found;
  }
  return nullptr;
}

// path gains the text of each node entered on the way down and loses it on backtracking, so on
// success it ends with the innermost group around the target; the target's own text is not added.
bool PathIn(const std::vector<Node>& nodes, const QString& id, QStringList& path) {
  for (const Node& n : nodes) {
    if (n.id == id) return true;
    path.append(n.text);
    if (PathIn(n.children, id, path)) return true;
    path.removeLast();
  }
  return false;
}

}  // namespace

const Node* Definition::FindNode(const QString& id) const {
  for (const Headline& h : headlines)
    for (const Panel& p : h.panels)
      if (const Node* n = FindIn(p.nodes, id)) return n;
  return nullptr;
}

QString Definition::GroupPath(const QString& id) const {
  for (const Headline& h : headlines)
    for (const Panel& p : h.panels) {
      // E.g. headline "Closing", panel "Taxes", group "VAT" around the node gives
      // "Closing\Taxes\VAT".
      QStringList path{h.title, p.title};
      if (PathIn(p.nodes, id, path)) return path.join(u'\\');
    }
  return {};
}

// The reader lives only for this call; each call checks ids afresh.
Definition ParseDefinition(const QByteArray& xml, const QString& fileName) {
  return DefinitionReader(xml, fileName).Read();
}

Definition ReadDefinition(const QString& fileName) {
  // No value means the file is missing or no regular file, as the message says.
  const std::optional<QByteArray> xml = ReadPlainFile(fileName);
  if (!xml)
    throw EngineError(
        QStringLiteral("The workflow definition %1 cannot be read: it is missing or no regular file.")
            .arg(fileName));
  return ParseDefinition(*xml, fileName);
}

}  // namespace jov::brumkor
