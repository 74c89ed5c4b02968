/*
 * Splits text into items, either comma text that skips blanks or text split at an exact delimiter,
 * both unquoting a leading double-quoted part with ExtractQuoted.
 */
#include "shared/templates/CommaList.h"

namespace jov {
namespace {

// Blanks are codes 1 to 32; NUL is not one, since it is cut off before the scan.
bool IsBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= ' '; }

// At the opening quote; leaves pos after the closing quote (or at the end).
QString ExtractQuoted(const QString& text, qsizetype& pos) {
  QString result;
  ++pos;
  while (pos < text.size()) {
    const QChar c = text[pos];
    if (c == u'"') {
      if (pos + 1 < text.size() && text[pos + 1] == u'"') {
        result += u'"';
        pos += 2;
        continue;
      }
      ++pos;
      return result;
    }
    result += c;
    ++pos;
  }
  return result;
}

}  // namespace

QStringList SplitCommaText(const QString& commaText) {
  QStringList items;
  // A NUL ends the text; the scan below would otherwise stop on it for good.
  const QString text = commaText.left(commaText.indexOf(QChar(u'\0')));
  const qsizetype n = text.size();
  qsizetype pos = 0;
  while (pos < n && IsBlank(text[pos])) ++pos;
  while (pos < n) {
    if (text[pos] == u'"') {
      items.append(ExtractQuoted(text, pos));
    } else {
      const qsizetype start = pos;
      while (pos < n && text[pos].unicode() > ' ' && text[pos] != u',') ++pos;
      items.append(text.mid(start, pos - start));
    }
    while (pos < n && IsBlank(text[pos])) ++pos;
    if (pos < n && text[pos] == u',') {
      // "a," gives a and an empty item; "a,,b" gives a, an empty item and b, as the second comma
      // ends an empty unquoted item.
      if (pos + 1 == n) items.append(QString());
      do {
        ++pos;
      } while (pos < n && IsBlank(text[pos]));
    }
  }
  return items;
}

QStringList SplitDelimitedText(const QString& text, QChar delimiter) {
  QStringList parts;
  const qsizetype n = text.size();
  qsizetype pos = 0;
  while (pos < n) {
    if (text[pos] == u'"') {
      parts.append(ExtractQuoted(text, pos));
    } else {
      const qsizetype start = pos;
      while (pos < n && text[pos] != delimiter) ++pos;
      parts.append(text.mid(start, pos - start));
    }
    if (pos < n && text[pos] == delimiter) {
      if (pos + 1 == n) parts.append(QString());
      ++pos;
    }
  }
  return parts;
}

}  // namespace jov
