#include "shared/storage/NameValueList.h"

namespace jov {

qsizetype TNameValueList::IndexOfName(const QString& name) const {
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    const qsizetype eq = lines_[i].indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    // Equal without regard to case means equal in length too (case folds one unit to one unit).
    if (eq == name.size() && QStringView(lines_[i]).left(eq).compare(name, Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

QString TNameValueList::Value(const QString& name) const {
  const qsizetype i = IndexOfName(name);
  if (i < 0) return {};
  return lines_[i].mid(lines_[i].indexOf(QLatin1Char('=')) + 1);
}

void TNameValueList::SetValue(const QString& name, const QString& value) {
  const qsizetype i = IndexOfName(name);
  if (value.isEmpty()) {
    if (i >= 0) lines_.removeAt(i);
    return;
  }
  const QString line = name + QLatin1Char('=') + value;
  if (i >= 0)
    lines_[i] = line;
  else
    lines_.append(line);
}

}  // namespace jov
