/*
 * Builds pieces of a node's web page: print switches from a bit mask, escaped JavaScript string
 * text, and script lines for the login signature and for the status panels found in the page XML.
 * Also holds a cache of compiled style sheets, keyed by file path and checked against each file's
 * stamp.
 */
#include "server/com/NodePage.h"

#include <algorithm>

#include "shared/framework/GuidText.h"

namespace jov::nodepage {
namespace {

// The first element of the document, in document order, that the path "//Controls/headlinepanel"
// selects.
XmlElement FirstHeadlinePanel(const XmlElement& element) {
  // Pre-order depth-first search: a match among an element's children wins before anything below
  // them, and the parent's name must be exactly "Controls".
  for (const XmlElement& child : element.Children()) {
    if (child.Name() == QLatin1String("headlinepanel") && element.Name() == QLatin1String("Controls"))
      return child;
    if (const XmlElement found = FirstHeadlinePanel(child)) return found;
  }
  return {};
}

bool IsTypeTwo(const XmlElement& panel) {
  if (!panel.HasAttribute(QStringLiteral("type"))) return false;
  bool number = false;
  // The text is trimmed and read as a number, so "2", " 2 " and "2.0" count and "two" does not.
  const double value = panel.Attribute(QStringLiteral("type")).trimmed().toDouble(&number);
  return number && value == 2.0;
}

}  // namespace

TPrintSwitches SwitchesFor(int printSettings) {
  // A negative value gives the defaults: selected and not selected parts shown, notes and help
  // texts hidden.
  if (printSettings < 0) return {};
  // For example, 5 (bits 0 and 2) shows selected parts and notes, and hides not selected parts and
  // help texts.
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
  if (const XmlElement first = FirstHeadlinePanel(page.Root())) {
    // The selected panel holder and every element after it among its siblings.
    const std::vector<XmlElement> siblings = first.Parent().Children();
    auto holder = std::find(siblings.begin(), siblings.end(), first);
    for (; holder != siblings.end(); ++holder) {
      for (const XmlElement& child : holder->Children()) {
        if (child.Name().compare(QLatin1String("panel"), Qt::CaseInsensitive) != 0) continue;
        // Every panel is counted, not only type 2, so the number in a variable name is the panel's
        // place among all panels.
        ++count;
        if (IsTypeTwo(child)) {
          lines << QStringLiteral("var oldCheck_panel_%1 = -1;").arg(count)
                << QStringLiteral("var sameState_panel_%1 = true;").arg(count);
        }
      }
    }
  }
  // The value is one more than the panels found: two panels give "var maxPanels = 3", and a page
  // without a headline panel gives "var maxPanels = 1".
  lines << QStringLiteral("var maxPanels = %1").arg(count + 1);
  return lines;
}

bool IsProjectFileId(const QString& text) { return IsGuidText(text); }

const XsltStylesheet& StyleSheetCache::Get(const QString& path) {
  const std::optional<FileStamp> stamp = FileStamp::Of(path);
  const auto found = sheets_.find(path);
  if (found != sheets_.end()) {
    // A file whose stamp cannot be taken never matches, so it is compiled again on every call.
    if (stamp && found->second.stamp == *stamp) return found->second.sheet;
    // The stale entry is dropped before compiling, so a sheet that now fails to load leaves
    // nothing behind.
    sheets_.erase(found);
  }
  // A file that could not be looked at but was read after all gets a stamp no file has.
  return sheets_.emplace(path, Entry{stamp.value_or(FileStamp{}), XsltStylesheet::LoadFile(path)})
      .first->second.sheet;
}

}  // namespace jov::nodepage
