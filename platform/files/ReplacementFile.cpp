#include "platform/files/ReplacementFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/Exception.h"
#include "platform/files/LeftoverFiles.h"

namespace jov {
namespace {

const QString kPartialPrefix = QStringLiteral(".jov-");
const QString kPartialSuffix = QStringLiteral(".partial");

// The file a chain of symbolic links names, so that a save through a link updates the file and
// keeps the link; the target itself when it is no link.
QString FollowLinks(const QString& target) {
  QString path = QFileInfo(target).absoluteFilePath();
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    const QString next = QFileInfo(path).symLinkTarget();
    if (next.isEmpty()) return path;
    path = next;
  }
  RaiseOSError(ELOOP);
}

QString CreateBeside(const QString& target, UniqueFd& fd) {
  // A short name of our own: the target's name plus a suffix could pass the name length limit. It
  // names this process, so that what a killed save left behind is found and removed at the next.
  const QString folder = QFileInfo(target).absolutePath();
  RemoveLeftovers(folder, kPartialPrefix, kPartialSuffix);
  QByteArray name = ProcessTaggedTemplate(folder, kPartialPrefix, kPartialSuffix);
  fd = UniqueFd(::mkostemps(name.data(), static_cast<int>(kPartialSuffix.size()), O_CLOEXEC));
  if (fd.get() < 0) RaiseOSError(errno);
  return QFile::decodeName(name);
}

mode_t ModeFor(const QString& target) {
  struct stat st {};
  if (::stat(QFile::encodeName(target).constData(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void RaiseOSError(int error) {
  throw EOSError(QStringLiteral("System Error.  Code: %1.\n%2")
                     .arg(error)
                     .arg(FormatSystemError(error)));
}

void SyncFolder(const QString& folder) {
  const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

ReplacementFile::ReplacementFile(QString target)
    : target_(std::move(target)), realTarget_(FollowLinks(target_)), guard_(CreateBeside(realTarget_, fd_)) {}

ReplacementFile::~ReplacementFile() = default;

void ReplacementFile::Write(const char* data, qint64 size) {
  if (fd_.get() < 0)
    fd_ = UniqueFd(::open(QFile::encodeName(FileName()).constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd_.get() < 0) RaiseOSError(errno);
  for (qint64 done = 0; done < size;) {
    const ssize_t n = ::write(fd_.get(), data + done, size_t(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseOSError(errno);
    done += n;
  }
}

void ReplacementFile::Commit(IfTargetExists ifExists) {
  if (fd_.get() >= 0 && !fd_.Close()) RaiseOSError(errno);
  // Opened again by name: a library that wrote the file may have renamed its own file over it.
  const QByteArray from = QFile::encodeName(FileName());
  const UniqueFd fresh(::open(from.constData(), O_RDONLY | O_CLOEXEC));
  if (fresh.get() < 0) RaiseOSError(errno);
  if (::fchmod(fresh.get(), mode_ ? *mode_ : ModeFor(realTarget_)) != 0 ||
      (sync_ == Sync::Durable && ::fsync(fresh.get()) != 0))
    RaiseOSError(errno);
  const QByteArray to = QFile::encodeName(realTarget_);
  const int rc = ifExists == IfTargetExists::Fail
                     ? ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
                     : ::rename(from.constData(), to.constData());
  if (rc != 0) RaiseOSError(errno);
  guard_.Release();
  committed_ = true;
  if (sync_ == Sync::Durable) SyncFolder(QFileInfo(realTarget_).absolutePath());
}

}  // namespace jov
