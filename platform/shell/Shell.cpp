#include "platform/shell/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/UniqueFd.h"

namespace jov {

namespace {

IShell* g_override = nullptr;

// Options never reach the opener through a target.
bool IsSafeTarget(const QString& target) { return !target.isEmpty() && !target.startsWith(u'-'); }

// Qt reports a failed start with the failed call and the system's error text,
// e.g. "execv: No such file or directory".
bool StartDetached(const QString& program, const QStringList& arguments, const QString& folder,
                   qint64* pid = nullptr, QString* error = nullptr) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setWorkingDirectory(folder);
  if (process.startDetached(pid)) return true;
  if (error) *error = process.errorString();
  return false;
}

// Waits on the event loop for the exit status that the watcher process writes, for a while.
class OpenerWatch : public QObject {
 public:
  OpenerWatch(UniqueFd fd, QString program, IShell::OpenFailed onFailure)
      : QObject(QCoreApplication::instance()),  // released at the end of the program at the latest
        fd_(std::move(fd)),
        program_(std::move(program)),
        onFailure_(std::move(onFailure)),
        notifier_(fd_.get(), QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, &OpenerWatch::Read);
    QTimer::singleShot(SystemShell::kOpenWatchMs, this, [this] { Finish(); });
  }
  ~OpenerWatch() override { notifier_.setEnabled(false); }

 private:
  void Read() {
    unsigned char status = 0;
    ssize_t got;
    do {
      got = ::read(fd_.get(), &status, 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN) return;
    if (got == 1 && status != 0) {
      OutputDebugString(QStringLiteral("Shell: %1 ended with status %2").arg(program_).arg(status));
      if (onFailure_) onFailure_(status);
    }
    Finish();
  }
  void Finish() {
    notifier_.setEnabled(false);
    deleteLater();
  }

  UniqueFd fd_;
  QString program_;
  IShell::OpenFailed onFailure_;
  QSocketNotifier notifier_;
};

constexpr int kStatusFd = 3;

// Starts the program through a watcher process that is orphaned at once: the watcher waits for the
// program and writes its exit status (127 when it could not run) to a pipe, which OpenerWatch reads.
// Only async-signal-safe calls after fork: the program has threads.
bool StartWatched(const QString& program, const QStringList& arguments, const QString& folder,
                  IShell::OpenFailed onFailure) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return false;
  std::vector<QByteArray> texts{QFile::encodeName(path)};
  for (const QString& argument : arguments) texts.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const QByteArray dir = QFile::encodeName(folder);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  const pid_t first = ::fork();
  if (first < 0) return false;
  if (first == 0) {
    if (::fork() != 0) ::_exit(0);  // the watcher goes on as an orphan
    // The program's own answers to these would write into its notifier, which the copy shares.
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    // The watcher never runs another program, so it would keep every descriptor of ours for as long
    // as the opened program runs: our file locks and our bus connection would outlive us. It keeps
    // the standard ones and the pipe, as descriptor 3, closed for the opener.
    if (writeEnd.get() != kStatusFd && ::dup2(writeEnd.get(), kStatusFd) < 0) ::_exit(0);
    ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
    if (::close_range(kStatusFd + 1, ~0U, 0) != 0)
      for (int fd = kStatusFd + 1; fd < 65536; ++fd) ::close(fd);
    const pid_t opener = ::fork();
    if (opener == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, 0);
      if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) ::_exit(127);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    unsigned char status = 127;
    int raw = 0;
    if (opener > 0) {
      while (::waitpid(opener, &raw, 0) < 0 && errno == EINTR) {
      }
      status = static_cast<unsigned char>(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
    }
    [[maybe_unused]] const ssize_t written = ::write(kStatusFd, &status, 1);
    ::_exit(0);
  }
  writeEnd = UniqueFd();  // swapped into the temporary, which closes it
  int raw = 0;
  while (::waitpid(first, &raw, 0) < 0 && errno == EINTR) {
  }
  ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
  new OpenerWatch(std::move(readEnd), program,
                  std::move(onFailure));  // owned by the application; ends itself
  return true;
}

}  // namespace

IShell& Shell() {
  if (g_override) return *g_override;
  static SystemShell system;
  return system;
}

ScopedShell::ScopedShell(IShell& shell) : previous_(g_override) { g_override = &shell; }

ScopedShell::~ScopedShell() { g_override = previous_; }

qint64 SystemShell::StartProcess(const QString& program, const QStringList& arguments,
                                 const QString& folder) {
  qint64 pid = 0;
  QString error;
  if (!StartDetached(program, arguments, folder, &pid, &error)) {
    throw EOSError(QStringLiteral("%1: %2").arg(program, error));
  }
  return pid;
}

QString SystemShell::DefaultHandler(const QString& mimeType) {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType});
  if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
    query.kill();
    query.waitForFinished(1000);
    return {};
  }
  // More than one entry may be listed; the first is the default.
  const QString out = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
  return out.section(u';', 0, 0).section(u'\n', 0, 0).trimmed();
}

bool SystemShell::Open(const QString& target, const QString& folder, OpenFailed onFailure) {
  if (!IsSafeTarget(target)) return false;
  return StartWatched(QStringLiteral("xdg-open"), {target}, folder, std::move(onFailure));
}

bool SystemShell::OpenWith(const QString& desktopEntry, const QString& target, OpenFailed onFailure) {
  if (!IsSafeTarget(target) || desktopEntry.contains(u'/')) return false;
  const QString entryFile = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopEntry);
  if (entryFile.isEmpty()) return false;
  return StartWatched(QStringLiteral("gio"), {QStringLiteral("launch"), entryFile, target}, QString(),
                      std::move(onFailure));
}

}  // namespace jov
