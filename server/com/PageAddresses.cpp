/*
 * Reads the page's key lists and link lists into fields, using the shared delimited-text
 * splitters.
 */
#include "server/com/PageAddresses.h"

#include "shared/templates/CommaList.h"

namespace jov::pageaddress {

TKeyList::TKeyList(const QString& text) : fields_(SplitDelimitedText(text, u'|')) {}

QString TKeyList::Value(const QString& name) const {
  for (const QString& field : fields_) {
    const qsizetype equals = field.indexOf(u'=');
    if (equals < 0) continue;  // a field without a name
    // The value keeps every later "=", so name "a" in "a=b=c" gives "b=c".
    if (field.left(equals).compare(name, Qt::CaseInsensitive) == 0) return field.mid(equals + 1);
  }
  return {};
}

QStringList LinkFields(const QString& text) {
  QString commas = text;
  // Blanks become commas, so "a b" and "a,b" split alike.
  commas.replace(u' ', u',');
  return SplitCommaText(commas);
}

}  // namespace jov::pageaddress
