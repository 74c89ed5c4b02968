#include "server/com/ProtectedFiles.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "server/storage/StorageManager.h"

namespace jov {
namespace {

QString CanonicalOf(const QString& cleaned) { return QFileInfo(cleaned).canonicalFilePath(); }

// The name of a process entry of /proc that is this process: itself, by whatever name, or one of
// its threads, which share its descriptors.
bool IsOwnProcessEntry(const QString& name) {
  if (name == u"self" || name == u"thread-self") return true;
  bool isNumber = false;
  const qint64 id = name.toLongLong(&isNumber);
  if (!isNumber || id <= 0) return false;
  const qint64 own = ::getpid();
  return id == own ||
         ::access(QFile::encodeName(QStringLiteral("/proc/%1/task/%2").arg(own).arg(id)).constData(), F_OK) ==
             0;
}

// Whether the path, its links followed one by one as a write follows them, passes through this
// process's own entry of /proc: its names lead to the server's own open files, whose paths need
// not be known anywhere else.
bool LeadsIntoOwnProcess(const QString& path) {
  QStringList pending = path.split(u'/', Qt::SkipEmptyParts);
  QStringList done;
  int links = 0;
  while (!pending.isEmpty()) {
    const QString part = pending.takeFirst();
    if (part == u".") continue;
    if (part == u"..") {
      if (!done.isEmpty()) done.removeLast();
      continue;
    }
    done.append(part);
    if (done.size() == 2 && done.first() == u"proc" && IsOwnProcessEntry(part)) return true;
    char text[PATH_MAX];
    const ssize_t length =
        ::readlink(QFile::encodeName(u'/' + done.join(u'/')).constData(), text, sizeof text);
    if (length <= 0) continue;       // no link, or nothing there yet: the rest is as spelled
    if (++links > 40) return false;  // a loop: the write fails as well
    const QString link = QFile::decodeName(QByteArray(text, length));
    if (link.startsWith(u'/'))
      done.clear();
    else
      done.removeLast();
    pending = link.split(u'/', Qt::SkipEmptyParts) + pending;
  }
  return false;
}

struct Target {
  QString cleaned;
  QString canonical;
  std::optional<FileIdentity> identity;
  nlink_t links = 0;
};

Target Look(const QString& path) {
  Target target;
  target.cleaned = QDir::cleanPath(path);
  struct stat st {};
  if (::stat(QFile::encodeName(target.cleaned).constData(), &st) != 0) return target;
  target.identity = FileIdentity{st.st_dev, st.st_ino};
  target.links = st.st_nlink;
  target.canonical = CanonicalOf(target.cleaned);
  return target;
}

bool Matches(const SeenFiles::Seen& seen, const Target& target) {
  if (seen.cleaned == target.cleaned) return true;
  if (!target.identity) return false;
  return seen.identity == target.identity ||
         (!seen.canonical.isEmpty() && seen.canonical == target.canonical);
}

}  // namespace

void SeenFiles::Begin() {
  // A pass that a refusal ended leaves what it took out of last_ unseen: looked at again when asked.
  next_.clear();
  cursor_ = 0;
  index_.clear();
}

const SeenFiles::Seen& SeenFiles::Next(const QString& file, bool fresh) {
  Entry* kept = nullptr;
  if (cursor_ < last_.size() && last_[cursor_].file == file) {
    kept = &last_[cursor_++];
  } else {
    if (index_.isEmpty())
      for (size_t i = 0; i < last_.size(); ++i) index_.insert(last_[i].file, i);
    const auto found = index_.constFind(file);
    if (found != index_.cend() && last_[*found].file == file) kept = &last_[*found];
  }
  if (kept != nullptr) {
    next_.push_back(std::move(*kept));
    kept->file.clear();  // taken: a second mention of the file is looked at anew
  } else {
    next_.push_back({file, {}});
    fresh = true;
  }
  Entry& entry = next_.back();
  if (fresh || !entry.seen.identity) Look(entry);
  return entry.seen;
}

const SeenFiles::Seen& SeenFiles::Again() {
  Look(next_.back());
  return next_.back().seen;
}

void SeenFiles::End() {
  last_.swap(next_);
  Begin();
}

void SeenFiles::Look(Entry& entry) {
  entry.seen.cleaned = QDir::cleanPath(entry.file);
  entry.seen.identity = IdentityOf(entry.seen.cleaned);
  entry.seen.canonical = entry.seen.identity ? CanonicalOf(entry.seen.cleaned) : QString();
}

void ProtectedFiles::AddProjectFile(const QString& fileName) {
  if (!fileName.isEmpty()) projectFiles_.append(fileName);
}

void ProtectedFiles::AddWorkingFile(const QString& fileName) {
  if (!fileName.isEmpty()) workingFiles_.append(fileName);
}

void ProtectedFiles::RequireNone(const QString& path, const QString& allowed) const {
  const Target target = Look(path);
  const bool isAllowed = !allowed.isEmpty() && (target.identity ? IdentityOf(allowed) == target.identity
                                                                : QDir::cleanPath(allowed) == target.cleaned);
  // What was seen of a file may be out of date (replaced, removed, made since): a match is looked
  // at again before it refuses. A file replaced since is still found by its own name and its links'
  // names; by another name of the same file only when that is a hard link, which has the file
  // looked at again.
  const bool lookAgain = target.identity && target.links > 1;
  const auto refuseAny = [&](const QStringList& files, SeenFiles& seen) {
    seen.Begin();
    for (const QString& file : files)
      if (Matches(seen.Next(file, lookAgain), target) && (lookAgain || Matches(seen.Again(), target)))
        RaiseStorageFileLocked(file);
    seen.End();
  };
  refuseAny(projectFiles_, seen_.projectFiles);
  if (!isAllowed) refuseAny(workingFiles_, seen_.workingFiles);
  // Named after a held file above when it is one.
  if (LeadsIntoOwnProcess(target.cleaned)) RaiseStorageFileLocked(target.cleaned);
}

}  // namespace jov
