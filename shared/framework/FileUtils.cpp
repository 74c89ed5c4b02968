/*
 * File-name helpers: splitting mask lists, case-insensitive wildcard matching, name validation,
 * environment-variable expansion, folder normalization, a recursive file search and deletion of
 * files and trees. FindFiles splits the mask texts, and SearchFolder walks the folders while
 * sharing a set of entries already listed and a set of canonical folders already visited; the list
 * is sorted once at the end. Deletion goes through DeleteByShell, which checks the path with lstat
 * and asks through AskToDelete. AskToDelete uses an override installed by
 * ScopedDeleteConfirmation, or else a dialog. DeleteByShell then tries the trash and falls back to
 * RemovePermanently.
 */
#include "shared/framework/FileUtils.h"

#include <QVarLengthArray>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "shared/framework/JOVMessagesDefault.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

const QString kInvalidFileNameChars = QStringLiteral("\\/:*?\"<>|");

// Example: "a/b" becomes "a/b/" and "a/" stays as it is; the empty text becomes "/", which is why
// FindFiles checks for an empty folder first.
QString WithSeparator(const QString& folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

QString ExtractFileExt(const QString& fileName) {
  // lastIndexOf gives -1 when there is no separator, and the dot must come after the later
  // separator: "a/b.tar.gz" gives ".gz", "dir.d/file" gives the empty text and ".bashrc" gives
  // ".bashrc".
  const qsizetype separator = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot > separator ? fileName.mid(dot) : QString();
}

namespace {

constexpr qsizetype kMaxNameLength = 255;
constexpr qsizetype kMaxPathLength = 260;

// Counts code points, so a character outside the basic plane, which takes two QChars, counts as
// one.
qsizetype CharacterCount(const QString& text) { return text.toUcs4().size(); }

template <typename Name>
bool MatchWildcard(const Name& name, const QList<uint>& mask) {
  // Greedy matching that backtracks to the last '*': starMask is the last star seen and starName
  // is where the text it swallows ends. For "ab.txt" against "*.txt", the '.' fails on 'a' and on
  // 'b', the star takes one more character each time, and the rest then matches.
  qsizetype n = 0, m = 0, starMask = -1, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      starMask = m++;
      starName = n;
    } else if (starMask >= 0) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

QStringList MatchingFiles(const QString& listFolder, const QString& mask) {
  QStringList names;
  // No sorting here, because FindFiles sorts the whole list once; hidden entries are left out
  // since QDir::Hidden is not requested.
  const QStringList files = QDir(listFolder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
  for (const QString& file : files) {
    if (MatchesFileMask(file, mask)) names.append(file);
  }
  return names;
}

void SearchFolder(const QString& prefix, const QStringList& includes, const QStringList& excludes,
                  QStringList& list, QSet<QString>& present, bool fullPath, bool recursive,
                  QSet<QString>& visited) {
  // An empty prefix lists the current folder while the entries stay bare names, without a "./" in
  // front.
  const QString listFolder = prefix.isEmpty() ? QStringLiteral(".") : prefix;
  // A symbolic link back up the tree would otherwise make the search endless.
  const QString canonical = QFileInfo(listFolder).canonicalFilePath();
  // An empty canonical path means the folder does not exist, so it is skipped.
  if (canonical.isEmpty() || visited.contains(canonical)) return;
  visited.insert(canonical);

  for (const QString& mask : includes) {
    for (const QString& name : MatchingFiles(listFolder, mask)) {
      const QString entry = fullPath ? prefix + name : name;
      // present also holds the entries that List had before the call, so those are not added a
      // second time.
      if (!present.contains(entry)) {
        present.insert(entry);
        list.append(entry);
      }
    }
  }
  // Excludes run after all includes of this folder, so an exclude wins over any include.
  for (const QString& mask : excludes) {
    for (const QString& name : MatchingFiles(listFolder, mask)) {
      const QString entry = fullPath ? prefix + name : name;
      if (present.remove(entry)) list.removeAll(entry);
    }
  }
  if (!recursive) return;
  // Hidden sub-folders are skipped because the filter leaves out QDir::Hidden; name order keeps
  // the walk repeatable.
  QStringList subFolders = QDir(listFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& sub : subFolders) {
    SearchFolder(prefix + sub + u'/', includes, excludes, list, present, fullPath, recursive, visited);
  }
}

// Empty until a ScopedDeleteConfirmation installs a question; it is built on first use.
DeleteConfirmation& ConfirmationOverride() {
  static DeleteConfirmation confirmation;
  return confirmation;
}

bool AskToDelete(const QString& path, DeleteQuestion question) {
  if (ConfirmationOverride()) return ConfirmationOverride()(path, question);
  // Without a window system there is nobody to ask, so nothing is deleted.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  QString text;
  switch (question) {
    case DeleteQuestion::ToTrash:
      text = ResStr("SConfirmTrash", "Are you sure you want to move \"%1\" to the trash?");
      break;
    case DeleteQuestion::Permanently:
      text = ResStr("SConfirmDelete", "Are you sure you want to delete \"%1\" permanently?");
      break;
    case DeleteQuestion::TrashRefused:
      text = ResStr("SConfirmDeleteTrashRefused",
                    "\"%1\" cannot be moved to the trash. Do you want to delete it permanently?");
      break;
  }
  text = text.arg(path);
  // The programs' own question box: their texts on the buttons, the path shown as plain text, and
  // centred on the window that asked. That window may go while the box waits, taking the box along.
  QPointer<TJOVMessageDialog> dialog =
      new TJOVMessageDialog(0, text, TJOVDialogType::Confirmation, TJOVAskKind::YesNo, /*allowDontAsk=*/false,
                            QApplication::activeWindow());
  dialog->setWindowTitle(ResStr("SConfirmDeleteCaption", "Confirm Delete"));
  // The QPointer turns null if the parent window destroys the box during exec, so the delete below
  // is then a delete of null.
  const int answer = dialog->exec();
  delete dialog.data();
  // Only the Yes button agrees; any other result is a refusal.
  return answer == QDialogButtonBox::Yes;
}

// nftw passes no user data to its callback, so failures are gathered in this flag; thread_local
// keeps deletions on different threads apart.
thread_local bool t_removeFailed = false;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  if (::remove(path) != 0) t_removeFailed = true;
  // Returning 0 lets the walk go on after a failure, so as much as possible is removed, and the
  // failure is still reported through the flag.
  return 0;
}

// Deletes a tree without following symbolic links.
bool RemovePermanently(const QString& path, bool isFolder) {
  const QByteArray native = QFile::encodeName(path);
  // A file, or a symbolic link even when it points to a folder, is unlinked as an entry of its
  // own.
  if (!isFolder) return ::unlink(native.constData()) == 0;
  // The flag outlives calls, so it is cleared before each walk.
  t_removeFailed = false;
  // FTW_DEPTH visits contents before their folder, so remove() finds each folder empty; FTW_PHYS
  // does not follow links; 16 caps the descriptors nftw keeps open.
  if (::nftw(native.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) return false;
  return !t_removeFailed;
}

}  // namespace

QStringList SplitMasks(const QString& text) {
  QStringList items;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const QChar c = text.at(i);
    // Outside quotes, ';' and every character up to the blank, control characters included,
    // separate items.
    if (c.unicode() <= u' ' || c == u';') {
      ++i;
      continue;
    }
    QString item;
    if (c == u'"') {
      ++i;
      while (i < n) {
        if (text.at(i) == u'"') {
          // Inside quotes a doubled quote stands for one quote: "a b"";c" gives the item a b";c.
          if (i + 1 < n && text.at(i + 1) == u'"') {
            item += u'"';
            i += 2;
            continue;
          }
          ++i;
          // The closing quote ends the item even when text follows directly: "ab"cd gives ab, and
          // then cd as a second item.
          break;
        }
        item += text.at(i++);
      }
    } else {
      while (i < n && text.at(i).unicode() > u' ' && text.at(i) != u';') item += text.at(i++);
    }
    // Quoted items are trimmed too, and an empty quoted item is dropped.
    item = item.trimmed();
    if (!item.isEmpty()) items.append(item);
  }
  return items;
}

bool IsValidFileName(const QString& name, const QString& folder) {
  // Both limits apply: 100 characters of three UTF-8 bytes each pass the count of 100 but fail the
  // 300 bytes.
  if (name.isEmpty() || CharacterCount(name) > kMaxNameLength || name.toUtf8().size() > kMaxNameLength)
    return false;
  // Example: folder "/tmp" and name "x" count as "/tmp/x", five code points.
  if (!folder.isEmpty() && CharacterCount(WithSeparator(folder) + name) > kMaxPathLength) return false;
  // "." and ".." name folders, not files, and would lead out of the folder the name is meant for.
  if (name == u"." || name == u"..") return false;
  for (const QChar c : name) {
    if (c.isNull() || kInvalidFileNameChars.contains(c)) return false;
  }
  return true;
}

QString RemoveInvalidFileNameChars(const QString& name) {
  QString result;
  // Trimming comes before filtering, so "a /" keeps its blank and becomes "a ".
  for (const QChar c : name.trimmed()) {
    if (!c.isNull() && !kInvalidFileNameChars.contains(c)) result += c;
  }
  return result;
}

bool ExpandEnvironmentVariable(QString& path) {
  // Only the first pair is replaced: in "%HOME%/%USER%" only HOME is expanded.
  const qsizetype first = path.indexOf(u'%');
  if (first < 0) return false;
  const qsizetype second = path.indexOf(u'%', first + 1);
  if (second < 0) return false;
  const QString name = path.mid(first + 1, second - first - 1);
  // "%%" names no variable, so both signs are simply removed and the result is still true.
  const QString value = name.isEmpty() ? QString() : qEnvironmentVariable(name.toLocal8Bit().constData());
  path.replace(first, second - first + 1, value);
  return true;
}

bool NormalizeFolder(QString& path) {
  path = path.trimmed();
  if (path.isEmpty()) {
    // The current folder is taken without the existence check the other paths get.
    path = QDir::currentPath();
  } else {
    ExpandEnvironmentVariable(path);
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    // Example: "data" with current folder "/home/u" becomes "/home/u/data".
    if (QDir::isRelativePath(path)) path = WithSeparator(QDir::currentPath()) + path;
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
      path.clear();
      return false;
    }
  }
  // The loop above strips every trailing '/' and this adds one back, so the result ends with
  // exactly one.
  path = WithSeparator(path);
  return true;
}

bool MatchesFileMask(const QString& name, const QString& mask) { return FileMask(mask).Matches(name); }

// "*" and "*.*" short-circuit, so "*.*" also matches names without a dot, such as "README", which
// the wildcard matcher would reject.
FileMask::FileMask(const QString& mask) : any_(mask == u"*.*" || mask == u"*") {
  if (!any_) mask_ = mask.toCaseFolded().toUcs4();
}

bool FileMask::Matches(const QString& name) const {
  if (any_) return true;
  // Most names are plain ASCII, whose case folding is its lower case: no conversion of the name.
  QVarLengthArray<uint, 128> ascii;
  for (const QChar c : name) {
    // A single non-ASCII character switches the whole name to full case folding, and the partly
    // filled buffer is dropped.
    if (c.unicode() >= 0x80) return MatchWildcard(name.toCaseFolded().toUcs4(), mask_);
    ascii.append(c.unicode() >= 'A' && c.unicode() <= 'Z' ? c.unicode() + ('a' - 'A') : c.unicode());
  }
  return MatchWildcard(ascii, mask_);
}

void FindFiles(const QString& folder, const QString& includeMasks, const QString& excludeMasks,
               QStringList& list, bool fullPath, bool recursive) {
  const QStringList includes = SplitMasks(includeMasks);
  const QStringList excludes = SplitMasks(excludeMasks);
  // Entries that List already held are seeded here, so they are not added again, and they are
  // sorted along with the new ones below.
  QSet<QString> present(list.cbegin(), list.cend());
  QSet<QString> visited;
  // An empty folder keeps the prefix empty instead of letting WithSeparator turn it into "/".
  const QString prefix = folder.isEmpty() ? QString() : WithSeparator(folder);
  SearchFolder(prefix, includes, excludes, list, present, fullPath, recursive, visited);

  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(list.begin(), list.end(), [&collator](const QString& a, const QString& b) {
    const int c = collator.compare(a, b);
    // Names that are equal under collation, such as "a.txt" and "A.txt", fall back to exact text
    // order, so the order is total.
    return c != 0 ? c < 0 : a < b;
  });
}

bool TFileUtils::DeleteByShell(bool toRecycleBin, const QString& path, bool& notAborted, bool confirm) {
  notAborted = true;
  if (path.trimmed().isEmpty()) return false;
  // Cleaning the absolute path makes "/home/u/.." compare equal to "/home"; a relative path is
  // taken from the current folder.
  const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (target == u"/" || target == QDir::cleanPath(QDir::homePath())) return false;

  struct stat st {};
  // lstat fails for a missing path, so the user is never asked about it, and it examines a link
  // rather than its target.
  if (::lstat(QFile::encodeName(target).constData(), &st) != 0) return false;
  if (confirm && !AskToDelete(target, toRecycleBin ? DeleteQuestion::ToTrash : DeleteQuestion::Permanently)) {
    notAborted = false;
    return false;
  }
  if (toRecycleBin) {
    if (QFile::moveToTrash(target)) return true;
    // The user agreed to the trash, which can be emptied again, not to losing the file for good.
    if (confirm && !AskToDelete(target, DeleteQuestion::TrashRefused)) {
      notAborted = false;
      return false;
    }
  }
  // The folder test comes from lstat, so a link to a folder is unlinked and not walked.
  return RemovePermanently(target, S_ISDIR(st.st_mode));
}

bool TFileUtils::DeleteNativeFile(const QByteArray& path, const QString& shown, bool& notAborted) {
  notAborted = true;
  struct stat st {};
  // lstat lets a link be deleted as itself; a folder is refused before any question.
  if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (!AskToDelete(shown, DeleteQuestion::Permanently)) {
    notAborted = false;
    return false;
  }
  return ::unlink(path.constData()) == 0;
}

TFileUtils::ScopedDeleteConfirmation::ScopedDeleteConfirmation(DeleteConfirmation confirmation)
    : previous_(std::move(ConfirmationOverride())) {
  ConfirmationOverride() = std::move(confirmation);
}

TFileUtils::ScopedDeleteConfirmation::~ScopedDeleteConfirmation() {
  ConfirmationOverride() = std::move(previous_);
}

bool ShellDelete(bool toRecycleBin, const QString& path) {
  bool notAborted = true;
  // Without confirmation the user can never decline, so notAborted stays true and is discarded.
  return TFileUtils::DeleteByShell(toRecycleBin, path, notAborted, /*confirm=*/false);
}

bool ShellDeleteWithConfirmation(bool toRecycleBin, const QString& path, bool& notAborted) {
  return TFileUtils::DeleteByShell(toRecycleBin, path, notAborted, /*confirm=*/true);
}

}  // namespace jov
