/*
 * Checks and converts GUID text: IsGuidText tests the bare 36-character layout, GuidToText writes
 * the braced form in upper case, and TextToGuid accepts only a braced 38-character text whose
 * inside passes IsGuidText before it is parsed.
 */
#include "shared/framework/GuidText.h"

#include "platform/Exception.h"

namespace jov {

bool IsGuidText(const QString& text) {
  if (text.size() != 36) return false;
  for (int i = 0; i < 36; ++i) {
    const QChar c = text[i];
    // Positions 8, 13, 18 and 23 are the dashes between the 8-4-4-4-12 digit groups.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != u'-') return false;
    } else {
      const char16_t u = c.unicode();
      const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
      if (!hex) return false;
    }
  }
  return true;
}

QString GuidToText(const QUuid& guid) { return guid.toString(QUuid::WithBraces).toUpper(); }

QUuid TextToGuid(const QString& text) {
  // The case of the digits is not checked, so braced lower-case text is accepted as well.
  if (text.size() != 38 || !text.startsWith(u'{') || !text.endsWith(u'}') || !IsGuidText(text.mid(1, 36)))
    throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
  return QUuid::fromString(text);
}

}  // namespace jov
