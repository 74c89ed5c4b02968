#include "server/com/NodePage.h"

#include <libxml/tree.h>

#include "shared/framework/GuidText.h"

namespace jov::nodepage {
namespace {

bool IsElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// The first element of the document, in document order, that the path "//Controls/headlinepanel"
// selects.
const xmlNode* FirstHeadlinePanel(const xmlNode* node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (IsElement(node, "headlinepanel") && node->parent != nullptr && IsElement(node->parent, "Controls"))
      return node;
    if (const xmlNode* found = FirstHeadlinePanel(node->children)) return found;
  }
  return nullptr;
}

bool IsTypeTwo(const xmlNode* panel) {
  xmlChar* type = xmlGetProp(panel, reinterpret_cast<const xmlChar*>("type"));
  if (type == nullptr) return false;
  bool number = false;
  const double value = QString::fromUtf8(reinterpret_cast<const char*>(type)).trimmed().toDouble(&number);
  xmlFree(type);
  return number && value == 2.0;
}

}  // namespace

TPrintSwitches SwitchesFor(int printSettings) {
  if (printSettings < 0) return {};
  return {(printSettings & 1) != 0, (printSettings & 2) != 0, (printSettings & 4) != 0,
          (printSettings & 8) != 0};
}

QString JavaScriptStringBody(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'"':
        out += QStringLiteral("\\\"");
        break;
      case u'\\':
        out += QStringLiteral("\\\\");
        break;
      case u'\n':
        out += QStringLiteral("\\n");
        break;
      case u'\r':
        out += QStringLiteral("\\r");
        break;
      case u'\t':
        out += QStringLiteral("\\t");
        break;
      default:
        // "<", ">" and "&" so that no "</script>" or comment opener ends the element early.
        if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == u'<' || u == u'>' || u == u'&')
          out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out;
}

QString LoginLine(const QString& signature) {
  return QStringLiteral("var loginSign = \"") + JavaScriptStringBody(signature) + QStringLiteral("\";");
}

QStringList PanelLines(const XmlDocument& page) {
  QStringList lines;
  int count = 0;
  const xmlDoc* doc = page.Raw();
  const xmlNode* first = doc != nullptr ? FirstHeadlinePanel(doc->children) : nullptr;
  for (const xmlNode* holder = first; holder != nullptr; holder = holder->next) {
    if (holder->type != XML_ELEMENT_NODE) continue;
    for (const xmlNode* child = holder->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE ||
          xmlStrcasecmp(child->name, reinterpret_cast<const xmlChar*>("panel")) != 0)
        continue;
      ++count;
      if (IsTypeTwo(child)) {
        lines << QStringLiteral("var oldCheck_panel_%1 = -1;").arg(count)
              << QStringLiteral("var sameState_panel_%1 = true;").arg(count);
      }
    }
  }
  lines << QStringLiteral("var maxPanels = %1").arg(count + 1);
  return lines;
}

bool IsProjectFileId(const QString& text) { return IsGuidText(text); }

}  // namespace jov::nodepage
