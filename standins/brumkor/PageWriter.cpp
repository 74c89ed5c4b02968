/*
 * Turns a project's definition and its current year's stored state into page XML. PageBuilder
 * walks the definition in order, headline by headline, panel by panel and node by node, with
 * children nested inside their parent node, and looks up each node's stored state in the current
 * year by id. A node with no stored state is written from a default-built state, so the page shows
 * every definition node. The address helpers build the strings the page sends back for clicks: the
 * project id, a blank, a verb, a blank and the node id.
 */
#include "standins/brumkor/PageWriter.h"

#include <QFileInfo>
#include <QXmlStreamWriter>

namespace jov::brumkor {

namespace {

// Page attributes use true and false, unlike the user-data file, which uses 1 and 0.
QString Bool(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

class PageBuilder {
 public:
  // The writer appends to the caller's buffer and the project is held by reference, so both must
  // outlive the builder.
  PageBuilder(const Project& project, QByteArray* out) : p_(project), w_(out) {}

  void Write(const QString& browserId) {
    const UserData& d = p_.Data();
    // Unlike Project::Current, a year the data lacks does not throw here: year_ stays null and
    // every node is written from the default state.
    year_ = d.FindYear(p_.currentYear);
    w_.setAutoFormatting(true);
    w_.writeStartDocument();
    w_.writeStartElement(QStringLiteral("processsupport"));
    w_.writeAttribute(QStringLiteral("project-id"), p_.id);
    w_.writeAttribute(QStringLiteral("browser-id"), browserId);
    w_.writeAttribute(QStringLiteral("year"), p_.currentYear);
    w_.writeAttribute(QStringLiteral("workflow"), p_.Def().name);
    w_.writeAttribute(QStringLiteral("template"), d.templateName);
    w_.writeAttribute(QStringLiteral("signature"), p_.signature);
    w_.writeAttribute(QStringLiteral("customer-name"), d.customerName);
    w_.writeAttribute(QStringLiteral("customer-ssn"), d.customerSSN);
    w_.writeAttribute(QStringLiteral("customer-client-id"), d.customerClientId);
    w_.writeStartElement(QStringLiteral("Controls"));
    int panelNumber = 0;
    for (const Headline& h : p_.Def().headlines) {
      w_.writeStartElement(QStringLiteral("headlinepanel"));
      w_.writeAttribute(QStringLiteral("id"), h.id);
      w_.writeAttribute(QStringLiteral("title"), h.title);
      for (const Panel& panel : h.panels) {
        w_.writeStartElement(QStringLiteral("panel"));
        w_.writeAttribute(QStringLiteral("id"), panel.id);
        w_.writeAttribute(QStringLiteral("type"), QString::number(panel.type));
        // The number the page's script variables use: panels counted from 1 over all headlines.
        w_.writeAttribute(QStringLiteral("number"), QString::number(++panelNumber));
        w_.writeAttribute(QStringLiteral("title"), panel.title);
        for (const Node& n : panel.nodes) WriteNode(n);
        w_.writeEndElement();
      }
      w_.writeEndElement();
    }
    w_.writeEndElement();
    w_.writeEndElement();
    w_.writeEndDocument();
  }

 private:
  // Null when there is no current year or the year holds nothing for this node id.
  const NodeState* State(const QString& id) const {
    if (!year_) return nullptr;
    auto it = year_->nodes.find(id);
    return it == year_->nodes.end() ? nullptr : &it->second;
  }

  void WriteNode(const Node& n) {
    // One default state is shared by every node without a stored one, so s can always be a
    // reference.
    static const NodeState kNone;
    const NodeState* found = State(n.id);
    const NodeState& s = found ? *found : kNone;
    w_.writeStartElement(QStringLiteral("node"));
    w_.writeAttribute(QStringLiteral("id"), n.id);
    w_.writeAttribute(QStringLiteral("text"), n.text);
    if (!n.help.isEmpty()) w_.writeAttribute(QStringLiteral("help"), n.help);
    w_.writeAttribute(QStringLiteral("files"), Bool(n.files));
    switch (n.kind) {
      case NodeKind::CheckBox:
        w_.writeAttribute(QStringLiteral("kind"), QStringLiteral("checkbox"));
        w_.writeAttribute(QStringLiteral("address"), CheckAddress(p_.id, n.id));
        w_.writeAttribute(QStringLiteral("selected"), Bool(s.checked));
        WriteSigned(s);
        break;
      case NodeKind::RadioGroup:
        w_.writeAttribute(QStringLiteral("kind"), QStringLiteral("radiogroup"));
        w_.writeAttribute(QStringLiteral("address"), RadioAddress(p_.id, n.id));
        // A radio group counts as selected once any value is stored.
        w_.writeAttribute(QStringLiteral("selected"), Bool(!s.value.isEmpty()));
        w_.writeAttribute(QStringLiteral("value"), s.value);
        WriteSigned(s);
        break;
      case NodeKind::Note:
        w_.writeAttribute(QStringLiteral("kind"), QStringLiteral("note"));
        w_.writeAttribute(QStringLiteral("address"), NoteAddress(p_.id, n.id));
        break;
      case NodeKind::Command:
        w_.writeAttribute(QStringLiteral("kind"), QStringLiteral("command"));
        w_.writeAttribute(QStringLiteral("program"), n.program);
        w_.writeAttribute(QStringLiteral("command"), n.command);
        // hasParam lets a stored empty parameter override the definition's parameter; without it
        // the definition's parameter is shown.
        w_.writeAttribute(QStringLiteral("param"), s.hasParam ? s.param : n.param);
        break;
      case NodeKind::Link:
        w_.writeAttribute(QStringLiteral("kind"), QStringLiteral("link"));
        w_.writeAttribute(QStringLiteral("url"), n.url);
        break;
      case NodeKind::Group:
        w_.writeAttribute(QStringLiteral("kind"), QStringLiteral("group"));
        w_.writeAttribute(QStringLiteral("address"), ExpandAddress(p_.id, n.id));
        // A negative stored expanded means none was set, so the definition's default applies;
        // otherwise only 1 means expanded.
        w_.writeAttribute(QStringLiteral("expanded"), Bool(s.expanded < 0 ? n.expanded : s.expanded == 1));
        break;
    }
    for (const Option& o : n.options) {
      w_.writeStartElement(QStringLiteral("option"));
      w_.writeAttribute(QStringLiteral("value"), o.value);
      w_.writeAttribute(QStringLiteral("text"), o.text);
      w_.writeAttribute(QStringLiteral("selected"), Bool(o.value == s.value));
      w_.writeEndElement();
    }
    if (!s.note.isEmpty()) w_.writeTextElement(QStringLiteral("note"), s.note);
    for (const LinkedFile& f : s.files) {
      w_.writeStartElement(QStringLiteral("file"));
      w_.writeAttribute(QStringLiteral("id"), f.id);
      // The name is the last path part, so a path ending in /docs/report.pdf gives report.pdf.
      w_.writeAttribute(QStringLiteral("name"), QFileInfo(f.path).fileName());
      w_.writeAttribute(QStringLiteral("path"), f.path);
      w_.writeAttribute(QStringLiteral("description"), f.description);
      w_.writeAttribute(QStringLiteral("embedded"), Bool(f.embedded));
      w_.writeEndElement();
    }
    // Children are written before this node's end tag, so they nest inside it at any depth.
    for (const Node& child : n.children) WriteNode(child);
    w_.writeEndElement();
  }

  void WriteSigned(const NodeState& s) {
    // Signature and date are left out when empty rather than written blank.
    if (!s.signedBy.isEmpty()) w_.writeAttribute(QStringLiteral("signed-by"), s.signedBy);
    if (!s.date.isEmpty()) w_.writeAttribute(QStringLiteral("date"), s.date);
  }

  const Project& p_;
  const YearData* year_ = nullptr;
  QXmlStreamWriter w_;
};

}  // namespace

// The temporary builder writes the whole document before the buffer is returned.
QByteArray WritePage(const Project& project, const QString& browserId) {
  QByteArray out;
  PageBuilder(project, &out).Write(browserId);
  return out;
}

// For project id P7 and node n3 this gives "P7 CHECK n3"; the other helpers differ only in the
// verb.
QString CheckAddress(const QString& projectId, const QString& nodeId) {
  return projectId + QStringLiteral(" CHECK ") + nodeId;
}
QString RadioAddress(const QString& projectId, const QString& nodeId) {
  return projectId + QStringLiteral(" RADIO ") + nodeId;
}
QString NoteAddress(const QString& projectId, const QString& nodeId) {
  return projectId + QStringLiteral(" NOTE ") + nodeId;
}
QString ExpandAddress(const QString& projectId, const QString& nodeId) {
  return projectId + QStringLiteral(" EXPANDED ") + nodeId;
}

}  // namespace jov::brumkor
