/*
 * Finds the user's private temp folder and creates uniquely named files and folders in it.
 * GetTempFilePath makes the configured folder absolute below the home from the password database
 * and secures it. Failing that, it uses a default folder under the home or in /tmp, and caches the
 * answer until the setting changes or the folder disappears. The Create functions pick random
 * names in that folder with exclusive creation.
 */
#include "shared/framework/TempFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <vector>

#include "platform/files/LeftoverFiles.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/FrameworkMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

namespace {

// Creation gives up after this many names that already exist.
constexpr int kMaxNameAttempts = 100;
const QString kProcessFilePrefix = QStringLiteral("~wf");
const QString kProcessFileSuffix = QStringLiteral(".tmp");

// Empty unless a ScopedTempFolderSetting is alive, which then replaces the stored setting.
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
  // Trailing slashes are dropped so the checks below act on the folder itself; "/" stays "/".
  QString leaf = folder;
  while (leaf.size() > 1 && leaf.endsWith(u'/')) leaf.chop(1);
  const QFileInfo info(leaf);
  if (!QDir().mkpath(info.absolutePath())) return false;
  const QByteArray native = QFile::encodeName(leaf);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  // Checking through one descriptor makes the owner test and the chmod apply to the folder that
  // was opened; without allowLink, a symbolic link makes the open fail.
  const int fd =
      ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (allowLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  // Only mode bits are compared: a folder at 0755 is changed to 0700, and a failed change refuses
  // the folder.
  if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

// Both programs must find the same folder whatever environment each was started with, so the home
// comes from the password database; tests name their own.
QString UserHomeFolder() {
  const QString test = qEnvironmentVariable("JOV_TEST_HOME");
  if (QDir::isAbsolutePath(test)) return QDir::cleanPath(test);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the limit is indeterminate; 16384 bytes are used then.
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr)
    return {};
  const QString home = QFile::decodeName(found->pw_dir);
  return QDir::isAbsolutePath(home) ? QDir::cleanPath(home) : QString();
}

// The configured folder absolute (a relative one below the home) and cleaned, with a trailing "/";
// the fallback for an empty value, which would otherwise name the root folder.
QString CleanFolder(const QString& configured, const QString& fallback) {
  const QString trimmed = configured.trimmed();
  if (trimmed.isEmpty()) return fallback;
  const QString home = UserHomeFolder();
  // With home "/home/u", "tmp/x" becomes "/home/u/tmp/x/"; without a home, a relative value stays
  // relative and the check below returns the fallback.
  QString folder = QDir::isAbsolutePath(trimmed) || home.isEmpty() ? trimmed : home + u'/' + trimmed;
  folder = QDir::cleanPath(folder);
  if (!QDir::isAbsolutePath(folder)) return fallback;
  return WithSeparator(folder);
}

QString RandomName() {
  // Eight upper-case hexadecimal digits: 0xABC gives "00000ABC".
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
  const QString home = UserHomeFolder();
  const QString folder = home.isEmpty() ? QStringLiteral("/tmp/jov-%1").arg(::geteuid())
                                        : home + QStringLiteral("/.cache/tessdal-lexfors/temp");
  return addSeparator ? folder + u'/' : folder;
}

QString GetTempFilePath() {
  const QString fallback = GetDefaultTempPath(/*addSeparator=*/true);
  const QString configured = CleanFolder(ReadConfiguredFolder(fallback), fallback);

  TempFolderState& state = State();
  // The cached answer holds only while the setting is unchanged and the folder still exists.
  if (configured == state.configured && QFileInfo(state.resolved).isDir()) return state.resolved;

  QString resolved = configured;
  // A configured folder that cannot be made private gives way to the fallback, and the user is
  // told once per process.
  if (configured != fallback && !MakePrivateFolder(configured, /*allowLink=*/true)) {
    resolved = fallback;
    if (!state.reported) {
      state.reported = true;
      ShowFrameworkMessage(FrameworkMessageKind::Error, msg::kCannotCreateTempPath,
                           msg::CannotCreateTempPath(configured, fallback));
    }
  }
  // With no usable folder at all, nothing is cached and the error propagates.
  if (resolved == fallback && !MakePrivateFolder(fallback, /*allowLink=*/false)) {
    throw ETempFolderError(
        ResStr("STempFolderNotPrivate", "The temp folder \"%1\" cannot be made private to this user.")
            .arg(fallback));
  }
  state.configured = configured;
  state.resolved = resolved;
  return resolved;
}

QString CreateTempFileIn(const QString& folder, UniqueFd& fd) {
  // Reset first, so a failed call leaves no descriptor from an earlier use.
  fd = UniqueFd();
  if (folder.isEmpty()) return {};
  const QString prefix = WithSeparator(folder);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const QString path = prefix + RandomName() + QStringLiteral(".tmp");
    // O_EXCL turns a name already in use into EEXIST, which is retried; any other error ends the
    // search.
    fd = UniqueFd(::open(QFile::encodeName(path).constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() >= 0) return path;
    if (errno != EEXIST) return {};
  }
  return {};
}

QString CreateTempFileNameIn(const QString& folder, bool keep) {
  UniqueFd fd;
  const QString path = CreateTempFileIn(folder, fd);
  // Without keep, only the name is returned and the file is removed again, so another process may
  // take that name later.
  if (!path.isEmpty() && !keep) ::unlink(QFile::encodeName(path).constData());
  return path;
}

QString CreateTempFileName(bool keep) { return CreateTempFileNameIn(GetTempFilePath(), keep); }

QString CreateProcessTempFileName() {
  const QString folder = GetTempFilePath();
  QByteArray name = ProcessTaggedTemplate(folder, kProcessFilePrefix, kProcessFileSuffix);
  // The suffix length tells mkostemps where the random part ends; the descriptor serves only the
  // creation.
  const UniqueFd fd(::mkostemps(name.data(), static_cast<int>(kProcessFileSuffix.size()), O_CLOEXEC));
  if (fd.get() < 0) return {};
  return QFile::decodeName(name);
}

void RemoveTempFilesOfEndedProcesses(const QString& tempFolder, const QStringList& names) {
  // The prefix and suffix of CreateProcessTempFileName's files are passed along.
  RemoveLeftovers(tempFolder, names, kProcessFilePrefix, kProcessFileSuffix);
}

QString CreateTempFolderIn(const QString& folder) {
  if (folder.isEmpty()) return {};
  const QString prefix = WithSeparator(folder);
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const QString path = prefix + RandomName();
    // Returned with a trailing "/", unlike the file path from CreateTempFileIn.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path + u'/';
    if (errno != EEXIST) return {};
  }
  return {};
}

QString CreateTempFolder() { return CreateTempFolderIn(GetTempFilePath()); }

// The previous reader is restored at destruction, so nested settings unwind in reverse order.
ScopedTempFolderSetting::ScopedTempFolderSetting(Reader reader) : previous_(std::move(ReaderOverride())) {
  ReaderOverride() = std::move(reader);
}

ScopedTempFolderSetting::~ScopedTempFolderSetting() { ReaderOverride() = std::move(previous_); }

}  // namespace jov
