#pragma once

#include <QString>
#include <QStringList>
#include <map>

#include "platform/files/FileStamp.h"
#include "platform/xml/Xml.h"
#include "platform/xml/Xslt.h"

namespace jov::nodepage {

// Which parts of the page the print style sheet shows; the screen page gets them too.
struct TPrintSwitches {
  bool showSelected = true;
  bool showNotSelected = true;
  bool showNotes = false;
  bool showHelpText = false;
};
// Below 0: everything selected or not, without notes and help texts; otherwise bits 0 to 3.
TPrintSwitches SwitchesFor(int printSettings);

// The text inside a JavaScript double-quoted string literal: quotes, backslashes, control characters,
// line separators and the characters that could close the script element are escaped; letters,
// digits and ordinary punctuation stay as they are.
QString JavaScriptStringBody(const QString& text);
// "var loginSign = "<signature>";"
QString LoginLine(const QString& signature);
// The status-panel lines of the page XML and the closing "var maxPanels = n" line.
QStringList PanelLines(const XmlDocument& page);

// The engine's project file ids: a bare GUID.
bool IsProjectFileId(const QString& text);

// Page style sheets, each compiled once and reused while its file keeps its stamp: compiling
// costs about as much as transforming a page. Sheets it includes or imports are not watched.
class StyleSheetCache {
 public:
  // Raises EXmlError as XsltStylesheet::LoadFile does; a sheet that fails is not kept.
  const XsltStylesheet& Get(const QString& path);

 private:
  struct Entry {
    FileStamp stamp;
    XsltStylesheet sheet;
  };
  std::map<QString, Entry> sheets_;
};

}  // namespace jov::nodepage
