#pragma once

#include <QString>
#include <map>
#include <utility>

namespace jov {

// A read-only INI file: [Section] headers and Name=Value lines; sections and names are found
// without regard to case; lines starting with ";" are comments; the first of duplicate names
// wins; a value enclosed in double quotes loses them. A missing or unreadable file is empty.
class IniFile {
 public:
  explicit IniFile(const QString& path);

  bool ValueExists(const QString& section, const QString& name) const;
  QString ReadString(const QString& section, const QString& name, const QString& defaultValue) const;
  // A decimal integer, or hexadecimal behind "0x" / "0X"; defaultValue when absent or not a number.
  int ReadInteger(const QString& section, const QString& name, int defaultValue) const;

 private:
  std::map<std::pair<QString, QString>, QString> values_;
};

// The integer of an INI text as above; ok tells whether it was one.
int ParseIniInteger(const QString& text, bool* ok);

}  // namespace jov
