#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "platform/xml/Xml.h"

struct _xsltStylesheet;

namespace jov {

// A compiled XSL style sheet (libxslt). Style sheets and the documents they load are parsed without
// network access, DTD loading or entity expansion; a transformation may not write files or reach the
// network.
class XsltStylesheet {
 public:
  // Parameters in the order they are handed over; every value is passed as a string, never
  // evaluated as an expression.
  using Parameters = QList<QPair<QString, QString>>;

  // Raises EXmlError when the file cannot be read, parsed or compiled.
  static XsltStylesheet LoadFile(const QString& path);

  ~XsltStylesheet();
  XsltStylesheet(XsltStylesheet&& other) noexcept;
  XsltStylesheet& operator=(XsltStylesheet&& other) noexcept;
  XsltStylesheet(const XsltStylesheet&) = delete;
  XsltStylesheet& operator=(const XsltStylesheet&) = delete;

  // The serialised result as the style sheet's output method and encoding give it; raises EXmlError.
  QByteArray Transform(const XmlDocument& input, const Parameters& parameters = {}) const;

 private:
  explicit XsltStylesheet(_xsltStylesheet* style) : style_(style) {}
  _xsltStylesheet* style_ = nullptr;
};

}  // namespace jov
