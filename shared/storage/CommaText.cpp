/*
 * Joins strings into one comma-separated line, quoting only the items that need it.
 */
#include "shared/storage/CommaText.h"

namespace jov {
namespace {

bool NeedsQuotes(const QString& item) {
  for (QChar c : item)
    if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"')) return true;
  return false;
}

}  // namespace

QString CommaText(const QStringList& items) {
  QStringList parts;
  parts.reserve(items.size());
  for (const QString& item : items) {
    if (NeedsQuotes(item)) {
      QString quoted = item;
      quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      parts.append(QLatin1Char('"') + quoted + QLatin1Char('"'));
    } else {
      parts.append(item);
    }
  }
  return parts.join(QLatin1Char(','));
}

}  // namespace jov
