#include "shared/framework/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

#include "shared/framework/FrameworkMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

namespace {

constexpr int kMaxNameAttempts = 100;

QString WithSeparator(const QString& folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

ScopedTempFolderSetting::Reader& ReaderOverride() {
  static ScopedTempFolderSetting::Reader reader;
  return reader;
}

QString ReadConfiguredFolder(const QString& defaultFolder) {
  if (ReaderOverride()) return ReaderOverride()(defaultFolder);
  return ReadApplicationString(QStringLiteral("TempFilePath"), defaultFolder);
}

// The folder exists (created with its parents when missing), belongs to this user and is made
// mode 0700. A symbolic link is accepted only for a folder the user configured.
bool MakePrivateFolder(const QString& folder, bool allowLink) {
  QString leaf = folder;
  while (leaf.size() > 1 && leaf.endsWith(u'/')) leaf.chop(1);
  const QFileInfo info(leaf);
  if (!QDir().mkpath(info.absolutePath())) return false;
  const QByteArray native = QFile::encodeName(leaf);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  const int fd =
      ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (allowLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

QString RandomName() {
  return QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0').toUpper();
}

struct TempFolderState {
  QString configured;  // the folder that was checked
  QString resolved;    // what GetTempFilePath returns for it
  bool reported = false;
};

TempFolderState& State() {
  static TempFolderState state;
  return state;
}

}  // namespace

QString GetDefaultTempPath(bool addSeparator) {
  QString folder;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  struct stat st {};
  if (QDir::isAbsolutePath(runtime) && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 &&
      S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
    folder = WithSeparator(runtime) + QStringLiteral("jov");
  } else {
    folder = QStringLiteral("/tmp/jov-%1").arg(::geteuid());
  }
  return addSeparator ? folder + u'/' : folder;
}

QString GetTempFilePath() {
  const QString fallback = GetDefaultTempPath(true);
  QString configured = ReadConfiguredFolder(fallback);
  // An empty value would otherwise name the root folder.
  configured = configured.trimmed().isEmpty() ? fallback : WithSeparator(configured);

  TempFolderState& state = State();
  if (configured == state.configured && QFileInfo(state.resolved).isDir()) return state.resolved;

  QString resolved = configured;
  if (configured != fallback && !MakePrivateFolder(configured, true)) {
    resolved = fallback;
    if (!state.reported) {
      state.reported = true;
      ShowFrameworkMessage(FrameworkMessageKind::Error, msg::kCannotCreateTempPath,
                           msg::CannotCreateTempPath(configured, fallback));
    }
  }
  if (resolved == fallback && !MakePrivateFolder(fallback, false)) {
    throw ETempFolderError(
        ResStr("STempFolderNotPrivate", "The temp folder \"%1\" cannot be made private to this user.")
            .arg(fallback));
  }
  state.configured = configured;
  state.resolved = resolved;
  return resolved;
}

QString CreateTempFileNameIn(const QString& folder, bool keep) {
  if (folder.isEmpty()) return {};
  const QString prefix = WithSeparator(folder);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const QString path = prefix + RandomName() + QStringLiteral(".tmp");
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    ::close(fd);
    if (!keep) ::unlink(native.constData());
    return path;
  }
  return {};
}

QString CreateTempFileName(bool keep) { return CreateTempFileNameIn(GetTempFilePath(), keep); }

QString CreateTempFolderIn(const QString& folder) {
  if (folder.isEmpty()) return {};
  const QString prefix = WithSeparator(folder);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const QString path = prefix + RandomName();
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path + u'/';
    if (errno != EEXIST) return {};
  }
  return {};
}

QString CreateTempFolder() { return CreateTempFolderIn(GetTempFilePath()); }

ScopedTempFolderSetting::ScopedTempFolderSetting(Reader reader) : previous_(std::move(ReaderOverride())) {
  ReaderOverride() = std::move(reader);
}

ScopedTempFolderSetting::~ScopedTempFolderSetting() { ReaderOverride() = std::move(previous_); }

}  // namespace jov
