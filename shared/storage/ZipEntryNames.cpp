/*
 * Checks and converts the item names of zip archives. Backslashes become slashes, and a
 * case-folded key lets two names match regardless of case or separator. Names are refused when
 * they are empty, absolute, carry a drive part or climb with "..". EntryTargetPath resolves a name
 * below a folder and checks that the cleaned result still lies inside it. RelativeEntryName turns
 * a path below a base folder into a stored name and checks it the same way; every refusal throws
 * the same general exception carrying the name.
 */
#include "shared/storage/ZipEntryNames.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Exception.h"

namespace jov {

namespace {

[[noreturn]] void RaiseInvalidName(const QString& name) {
  throw Exception(QStringLiteral("TVclZipImpl.MakeValidEntryName: Invalid entryname: ") + name);
}

// A drive part is a letter followed by a colon, as in "C:x"; "1:x" is not one.
bool HasDrive(const QString& name) { return name.size() >= 2 && name[1] == u':' && name[0].isLetter(); }

bool IsAbsolute(const QString& normalized) { return normalized.startsWith(u'/') || HasDrive(normalized); }

}  // namespace

QString NormalizeEntryName(const QString& name) {
  QString result = name;
  result.replace(u'\\', u'/');
  return result;
}

QString EntryNameKey(const QString& name) {
  QString key;
  key.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    char32_t c = name[i].unicode();
    // A surrogate pair is joined into one code point so that a character outside the basic plane
    // is folded whole; a lone surrogate is folded on its own.
    if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(name[i], name[i + 1]);
      ++i;
    }
    if (c == u'\\') c = u'/';
    // For example, "A\B.TXT" gives the key "a/b.txt", which "a/b.txt" also gives, so the two names
    // match.
    const char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded)) {
      key += QChar(QChar::highSurrogate(folded));
      key += QChar(QChar::lowSurrogate(folded));
    } else {
      key += QChar(static_cast<char16_t>(folded));
    }
  }
  return key;
}

QString MakeValidEntryName(const QString& name) {
  const QString normalized = NormalizeEntryName(name);
  // The test looks for ".." anywhere, so "a..b" is refused here, while EntryTargetPath refuses
  // only whole ".." steps.
  if (normalized.isEmpty() || IsAbsolute(normalized) || normalized.contains(QStringLiteral("..")))
    RaiseInvalidName(name);
  return normalized;
}

QString EntryTargetPath(const QString& folder, const QString& entryName) {
  const QString normalized = NormalizeEntryName(entryName);
  if (normalized.isEmpty() || IsAbsolute(normalized)) RaiseInvalidName(entryName);
  // Each step is checked on its own: "a..b/c" passes, and "a/../b" is refused.
  for (const QString& part : normalized.split(u'/')) {
    if (part == QStringLiteral("..")) RaiseInvalidName(entryName);
  }
  const QString root = QDir::cleanPath(QDir(folder).absolutePath());
  const QString target = QDir::cleanPath(root + u'/' + normalized);
  // With folder "/tmp/x" and name "a/b" the target is "/tmp/x/a/b". When the root is "/", root +
  // "/" is "//", which no cleaned path starts with, so the second test admits any target longer
  // than "/".
  if (!target.startsWith(root + u'/') && !(root == QStringLiteral("/") && target.size() > 1))
    RaiseInvalidName(entryName);
  return target;
}

QString RelativeEntryName(const QString& line, const QString& baseFolder) {
  QString root = QDir::cleanPath(QDir(baseFolder).absolutePath());
  if (!root.endsWith(u'/')) root += u'/';
  const QString normalized = NormalizeEntryName(line);
  QString relative;
  if (IsAbsolute(normalized)) {
    const QString path = QDir::cleanPath(normalized);
    // The root ends with "/", so "/tmp/xy/f" is refused for the root "/tmp/x/" rather than
    // matching it as a prefix.
    if (!path.startsWith(root)) RaiseInvalidName(line);
    relative = path.mid(root.size());
  } else {
    relative = normalized;
  }
  // The stored name must lie below the folder too.
  EntryTargetPath(root, relative);
  // cleanPath collapses "./a//b" to "a/b".
  return QDir::cleanPath(relative);
}

}  // namespace jov
