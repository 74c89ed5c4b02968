#pragma once

#include <QString>
#include <QStringList>

namespace jov::pageaddress {

// A key list of the page: "Name=Value" fields separated by "|" only (blanks belong to the values); a
// field that begins with a double quote is read up to its closing quote, a doubled quote standing
// for one. The name is the text before the first "=", the value everything after it.
class TKeyList {
 public:
  explicit TKeyList(const QString& text);
  // Names are matched without regard to case; the first field of a name wins; a missing name gives
  // the empty value.
  QString Value(const QString& name) const;

 private:
  QStringList fields_;
};

// A link list: blanks and commas both separate, quotes are honoured and two separators in a row
// make an empty field.
QStringList LinkFields(const QString& text);

}  // namespace jov::pageaddress
