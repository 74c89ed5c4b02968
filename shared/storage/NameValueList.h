#pragma once

#include <QString>
#include <QStringList>

namespace jov {

// Ordered Name=Value lines. The name is the text before the first "=" (the value may hold further
// "="); names compare without regard to case; a line without "=" has no name and is never found.
class TNameValueList {
 public:
  const QStringList& Lines() const { return lines_; }
  void SetLines(QStringList lines) { lines_ = std::move(lines); }

  // Index of the first line with that name, or -1.
  qsizetype IndexOfName(const QString& name) const;
  // The value of the first line with that name; empty when there is none.
  QString Value(const QString& name) const;
  // An empty value deletes the first line with that name; otherwise that line is replaced by
  // Name=Value (spelled as passed) or appended.
  void SetValue(const QString& name, const QString& value);

 private:
  QStringList lines_;
};

}  // namespace jov
