#include "platform/registry/HiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/files/ReplacementFile.h"

namespace jov::registry {
namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

}  // namespace

HiveFile::HiveFile(QString path, QString hiveName, mode_t fileMode, mode_t folderMode)
    : path_(std::move(path)), hiveName_(std::move(hiveName)), fileMode_(fileMode), folderMode_(folderMode) {}

void HiveFile::FailErrno(const QString& what) const {
  const int err = errno;
  throw ERegistryException(QStringLiteral("Registry file %1: %2: %3")
                               .arg(path_, what, QString::fromLocal8Bit(std::strerror(err))));
}

Key& HiveFile::Current() {
  Load();
  return root_;
}

void HiveFile::Load() {
  struct stat st {};
  if (::stat(Native(path_).constData(), &st) != 0) {
    if (errno != ENOENT) FailErrno(QStringLiteral("cannot be examined"));
    if (!loaded_ || identity_.exists) {
      root_ = Key();
      identity_ = Identity();
      loaded_ = true;
    }
    return;
  }
  auto identityOf = [](const struct stat& s) {
    return Identity{true, s.st_dev, s.st_ino, s.st_size, long(s.st_mtim.tv_sec), long(s.st_mtim.tv_nsec)};
  };
  if (loaded_ && identity_ == identityOf(st)) return;

  // A FIFO or device in place of the hive would block the read for good.
  UniqueFd fd(::open(Native(path_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) FailErrno(QStringLiteral("cannot be opened"));
  if (::fstat(fd.get(), &st) != 0) FailErrno(QStringLiteral("cannot be examined"));
  if (!S_ISREG(st.st_mode)) {
    throw ERegistryException(QStringLiteral("Registry file %1: is not a regular file").arg(path_));
  }
  QByteArray bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno(QStringLiteral("cannot be read"));
    if (n == 0) break;
    bytes.append(buf, n);
  }
  Key parsed = Parse(bytes, hiveName_, path_);
  root_ = std::move(parsed);
  identity_ = identityOf(st);
  loaded_ = true;
}

bool HiveFile::Modify(const std::function<bool(Key&)>& change) {
  const QFileInfo info(path_);
  const QString folder = info.absolutePath();
  if (!QFileInfo::exists(folder)) {
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(Native(folder).constData(), folderMode_) != 0 && errno != EEXIST)
      FailErrno(QStringLiteral("its folder cannot be created"));
  }
  UniqueFd lock(::open(Native(path_ + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, fileMode_));
  if (lock.get() < 0) FailErrno(QStringLiteral("the lock file cannot be opened"));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) FailErrno(QStringLiteral("cannot be locked"));
  }
  // Another process may have replaced the file since our last look, possibly within the
  // same time stamp granularity: read it afresh under the lock.
  loaded_ = false;
  Load();
  try {
    const bool changed = change(root_);
    if (changed) Write(root_);
    return changed;
  } catch (...) {
    loaded_ = false;  // the copy in memory may be ahead of the file
    throw;
  }
}

void HiveFile::Write(const Key& root) {
  try {
    ReplacementFile out(path_);
    out.SetMode(fileMode_);
    out.Write(Serialize(root, hiveName_));
    out.Commit();
  } catch (const EOSError& e) {
    // Registry callers handle one exception class.
    throw ERegistryException(
        QStringLiteral("Registry file %1: cannot be written: %2").arg(path_, e.Message()));
  }
  // Other writers wait for the lock we hold, so the file is still ours to look at.
  struct stat st {};
  if (::stat(Native(path_).constData(), &st) != 0) FailErrno(QStringLiteral("cannot be examined"));
  identity_ =
      Identity{true, st.st_dev, st.st_ino, st.st_size, long(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec)};
  loaded_ = true;
}

}  // namespace jov::registry
