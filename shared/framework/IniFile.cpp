/*
 * Parses an INI file once into a map keyed by the section and name, both trimmed and upper-cased,
 * so lookups ignore case and surrounding blanks and the readers only search the map.
 * ParseIniInteger checks the characters itself before converting: decimal with one sign, or up to
 * eight hexadecimal digits after 0x.
 */
#include "shared/framework/IniFile.h"

#include <QFile>
#include <QStringList>

namespace jov {
namespace {

std::pair<QString, QString> FoldKey(const QString& section, const QString& name) {
  return {section.trimmed().toUpper(), name.trimmed().toUpper()};
}

}  // namespace

IniFile::IniFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  QString text = QString::fromUtf8(file.readAll());
  // A UTF-8 file may start with a byte-order mark, which would otherwise become part of the first
  // line.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  QString section;
  // Each line is trimmed, so "\r\n" line ends work as well.
  for (const QString& raw : text.split('\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';')) continue;
    if (line.startsWith('[')) {
      const qsizetype end = line.indexOf(']');
      // A header without ']' takes the rest of the line: "[Main" gives "Main". Lines before any
      // header belong to the section with the empty name.
      section = line.mid(1, end < 0 ? -1 : end - 1).trimmed();
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    // This skips lines without '=' and lines that start with '=', which have no name.
    if (eq <= 0) continue;
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
      value = value.mid(1, value.size() - 2);
    // try_emplace leaves an existing key as it is, so the first of duplicate names wins.
    values_.try_emplace(FoldKey(section, line.left(eq)), value);
  }
}

bool IniFile::ValueExists(const QString& section, const QString& name) const {
  return values_.count(FoldKey(section, name)) > 0;
}

QString IniFile::ReadString(const QString& section, const QString& name, const QString& defaultValue) const {
  auto it = values_.find(FoldKey(section, name));
  return it == values_.end() ? defaultValue : it->second;
}

int IniFile::ReadInteger(const QString& section, const QString& name, int defaultValue) const {
  auto it = values_.find(FoldKey(section, name));
  if (it == values_.end()) return defaultValue;
  bool ok = false;
  const int n = ParseIniInteger(it->second, &ok);
  return ok ? n : defaultValue;
}

int ParseIniInteger(const QString& text, bool* ok) {
  *ok = false;
  // "0x" on its own has size 2 and goes to the decimal branch, where it fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const QString digits = text.mid(2);
    if (digits.size() > 8) return 0;
    for (QChar c : digits) {
      const char16_t u = c.toLower().unicode();
      if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) return 0;
    }
    // Eight digits cover the whole 32-bit pattern: 0xFFFFFFFF is -1.
    return int(digits.toUInt(ok, 16));
  }
  QString digits = text;
  // The sign is stripped only for the character check; toInt parses the original text, so "-12"
  // gives -12, and out-of-range digits leave ok false.
  if (digits.startsWith('-') || digits.startsWith('+')) digits.remove(0, 1);
  if (digits.isEmpty()) return 0;
  // Any non-digit fails, so "1.5" and "1 2" give the default in ReadInteger.
  for (QChar c : digits)
    if (c < '0' || c > '9') return 0;
  return text.toInt(ok, 10);
}

}  // namespace jov
