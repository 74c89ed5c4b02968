#include "platform/shell/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/UniqueFd.h"
#include "platform/shell/ProcessIdentity.h"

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

constexpr int kStatusFd = 3;

// What the watcher writes to its caller, two bytes each: a kind and a value.
constexpr unsigned char kLookedUp = 'L';  // the opener starts now
constexpr unsigned char kEnded = 'E';     // the opener's exit status, or kNoProgram without one

// Waits on the event loop for what the watcher process writes: during the look-up, then for a while
// once the opener runs.
class OpenerWatch : public QObject {
 public:
  OpenerWatch(UniqueFd fd, QString target, IShell::OpenFailed onFailure)
      : QObject(QCoreApplication::instance()),  // released at the end of the program at the latest
        fd_(std::move(fd)),
        target_(std::move(target)),
        onFailure_(std::move(onFailure)),
        notifier_(fd_.get(), QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, &OpenerWatch::Read);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &OpenerWatch::Finish);
    timer_.start(SystemShell::kLookupMs + SystemShell::kOpenWatchMs);
  }
  ~OpenerWatch() override { notifier_.setEnabled(false); }

 private:
  void Read() {
    char buffer[16];
    ssize_t got;
    do {
      got = ::read(fd_.get(), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) return Finish();  // the watcher ended without a word
    received_.append(buffer, got);
    while (received_.size() >= 2) {
      const auto kind = static_cast<unsigned char>(received_[0]);
      const int value = static_cast<unsigned char>(received_[1]);
      received_.remove(0, 2);
      if (kind == kLookedUp) {
        timer_.start(SystemShell::kOpenWatchMs);
      } else if (kind == kEnded) {
        if (value != 0) {
          OutputDebugString(QStringLiteral("Shell: opening %1 ended with status %2").arg(target_).arg(value));
          if (onFailure_) onFailure_(value);
        }
        return Finish();
      }
    }
  }
  void Finish() {
    notifier_.setEnabled(false);
    timer_.stop();
    deleteLater();
  }

  UniqueFd fd_;
  QString target_;
  IShell::OpenFailed onFailure_;
  QSocketNotifier notifier_;
  QTimer timer_;
  QByteArray received_;
};

// Argument vectors made before the fork: the watcher may not allocate, so it only reads them.
class ArgumentVector {
 public:
  void Add(const QByteArray& text) { texts_.push_back(text); }
  void Add(const QString& text) { texts_.push_back(QFile::encodeName(text)); }
  // Valid while this object lives and is not changed; slot replaces one argument by a buffer of the
  // caller's.
  char* const* Make(int slot = -1, char* buffer = nullptr) {
    pointers_.clear();
    for (size_t i = 0; i < texts_.size(); ++i)
      pointers_.push_back(static_cast<int>(i) == slot ? buffer : texts_[i].data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<QByteArray> texts_;
  std::vector<char*> pointers_;
};

// Everything the watcher needs, ready before the fork.
struct WatchPlan {
  bool lookUp = false;
  std::vector<ArgumentVector> queries;  // one per type, then the fallback type's
  std::vector<char* const*> queryArgv;
  bool hasFallback = false;
  ArgumentVector opener, launcher;
  char* const* openerArgv = nullptr;
  char* const* launcherArgv = nullptr;   // the entry's file goes into entryFile
  std::vector<QByteArray> entryFolders;  // each ending in "/"
  std::vector<const char*> entryFolderTexts;
  std::vector<char> entryFile = std::vector<char>(4096);
  std::vector<char> answer = std::vector<char>(4096);
  QByteArray folder;
};

long MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Makes fd, opened close-on-exec, the standard descriptor target of the program to be run.
void SetStandard(int fd, int target) {
  if (fd == target)
    ::fcntl(target, F_SETFD, 0);
  else if (fd >= 0)
    ::dup2(fd, target);
}

void WriteMessage(unsigned char kind, unsigned char value) {
  const unsigned char message[2] = {kind, value};
  [[maybe_unused]] const ssize_t written = ::write(kStatusFd, message, 2);
}

// In the watcher: runs a look-up program with its output into answer, until deadlineMs at most, and
// leaves the first desktop entry it names there; false when it names none. Async-signal-safe calls
// only.
bool AskForProgram(char* const* argv, char* answer, size_t capacity, long deadlineMs) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t query = ::fork();
  if (query < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (query == 0) {
    ::setpgid(0, 0);  // its own group, so that a late one goes with every program it started
    ::signal(SIGPIPE, SIG_DFL);
    SetStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    SetStandard(fds[1], 1);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(fds[1]);
  size_t used = 0;
  bool late = false;
  for (;;) {
    const long left = deadlineMs - MonotonicMs();
    pollfd wait{fds[0], POLLIN, 0};
    const int ready = left <= 0 ? 0 : ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      late = true;
      break;
    }
    char chunk[512];
    const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got && used + 1 < capacity; ++i) answer[used++] = chunk[i];
  }
  ::close(fds[0]);
  if (late) {
    ::kill(-query, SIGKILL);
    ::kill(query, SIGKILL);
  }
  int raw = 0;
  while (::waitpid(query, &raw, 0) < 0 && errno == EINTR) {
  }
  if (late || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return false;
  // Several entries may be listed, ";"-separated; the first is the default.
  size_t begin = 0;
  while (begin < used && (answer[begin] == ' ' || answer[begin] == '\t')) ++begin;
  size_t end = begin;
  while (end < used && answer[end] != ';' && answer[end] != '\n' && answer[end] != '\r') ++end;
  while (end > begin && (answer[end - 1] == ' ' || answer[end - 1] == '\t')) --end;
  for (size_t i = begin; i < end; ++i)
    if (answer[i] == '/') return false;  // an entry's name, never a path
  for (size_t i = begin; i < end; ++i) answer[i - begin] = answer[i];
  answer[end - begin] = '\0';
  return end > begin;
}

// In the watcher: the file of the desktop entry in answer, into plan.entryFile; false when no
// applications folder has it.
bool FindEntryFile(WatchPlan& plan) {
  const size_t nameLength = ::strlen(plan.answer.data());
  for (const char* folder : plan.entryFolderTexts) {
    const size_t folderLength = ::strlen(folder);
    if (folderLength + nameLength + 1 > plan.entryFile.size()) continue;
    ::memcpy(plan.entryFile.data(), folder, folderLength);
    ::memcpy(plan.entryFile.data() + folderLength, plan.answer.data(), nameLength + 1);
    if (::access(plan.entryFile.data(), R_OK) == 0) return true;
  }
  return false;
}

// In the watcher: the look-up. The opener's vector, the launcher's with the entry's file, or nothing.
char* const* ChooseProgram(WatchPlan& plan) {
  if (!plan.lookUp) return plan.openerArgv;
  const long deadline = MonotonicMs() + SystemShell::kLookupMs;
  if (plan.queryArgv.empty()) return nullptr;
  const size_t types = plan.queryArgv.size() - (plan.hasFallback ? 1 : 0);
  for (size_t i = 0; i < types; ++i)
    if (AskForProgram(plan.queryArgv[i], plan.answer.data(), plan.answer.size(), deadline))
      return plan.openerArgv;
  if (plan.hasFallback && plan.launcherArgv != nullptr &&
      AskForProgram(plan.queryArgv.back(), plan.answer.data(), plan.answer.size(), deadline) &&
      FindEntryFile(plan))
    return plan.launcherArgv;
  return nullptr;
}

// Starts the target through a watcher process that is orphaned at once and leads a session of its
// own: the watcher looks the program up, starts the opener, waits for it and writes its exit status
// (127 when it could not run) to a pipe, which OpenerWatch reads. Only async-signal-safe calls after
// the fork: the program has threads.
bool StartWatched(WatchPlan& plan, const QString& target, IShell::OpenFailed onFailure) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  const pid_t first = ::fork();
  if (first < 0) return false;
  if (first == 0) {
    if (::fork() != 0) ::_exit(0);  // the watcher goes on as an orphan
    // A hang-up of the caller's terminal or group must not end what the user opened.
    ::setsid();
    // It runs the program's file for as long as the opened program runs: by this name an update
    // does not take it for a copy of the program to wait for.
    ::prctl(PR_SET_NAME, kOpenerWatcherName);
    // The program's own answers to these would write into its notifier, which the copy shares. A
    // caller that stopped listening must not end the watcher before the opener starts.
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGPIPE, SIG_IGN);
    // The program's own child handler would run here for our children.
    ::signal(SIGCHLD, SIG_DFL);
    // The watcher never runs another program, so it would keep every descriptor of ours for as long
    // as the opened program runs: our file locks and our bus connection would outlive us. It keeps
    // the standard ones and the pipe, as descriptor 3, closed for the programs it starts.
    if (writeEnd.get() != kStatusFd && ::dup2(writeEnd.get(), kStatusFd) < 0) ::_exit(0);
    ::fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
    if (::close_range(kStatusFd + 1, ~0U, 0) != 0)
      for (int fd = kStatusFd + 1; fd < 65536; ++fd) ::close(fd);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char* const* argv = ChooseProgram(plan);
    if (argv == nullptr) {
      WriteMessage(kEnded, IShell::kNoProgram);
      ::_exit(0);
    }
    WriteMessage(kLookedUp, 0);
    const pid_t opener = ::fork();
    if (opener == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      // Standard input from /dev/null, and no second copy of it left open for the program.
      SetStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
      if (argv == plan.openerArgv && !plan.folder.isEmpty() && ::chdir(plan.folder.constData()) != 0)
        ::_exit(127);
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    unsigned char status = 127;
    int raw = 0;
    if (opener > 0) {
      while (::waitpid(opener, &raw, 0) < 0 && errno == EINTR) {
      }
      status = static_cast<unsigned char>(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
    }
    WriteMessage(kEnded, status);
    ::_exit(0);
  }
  writeEnd = UniqueFd();  // swapped into the temporary, which closes it
  int raw = 0;
  while (::waitpid(first, &raw, 0) < 0 && errno == EINTR) {
  }
  ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
  new OpenerWatch(std::move(readEnd), target, std::move(onFailure));  // owned by the application; ends itself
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

bool SystemShell::Open(const OpenRequest& request, OpenFailed onFailure) {
  if (!IsSafeTarget(request.target)) return false;
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return false;
  WatchPlan plan;
  plan.opener.Add(opener);
  plan.opener.Add(request.target);
  plan.openerArgv = plan.opener.Make();
  plan.folder = QFile::encodeName(request.folder);
  plan.lookUp = !request.types.isEmpty();
  QStringList types = request.types;
  plan.hasFallback = plan.lookUp && !request.fallbackType.isEmpty();
  if (plan.hasFallback) types << request.fallbackType;
  // Without xdg-mime no type has a program.
  const QString lookup = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (lookup.isEmpty()) types.clear();
  plan.queries.resize(types.size());
  for (qsizetype i = 0; i < types.size(); ++i) {
    ArgumentVector& query = plan.queries[i];
    query.Add(lookup);
    query.Add(QByteArrayLiteral("query"));
    query.Add(QByteArrayLiteral("default"));
    query.Add(types[i]);
  }
  for (ArgumentVector& query : plan.queries) plan.queryArgv.push_back(query.Make());
  const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (plan.hasFallback && !launcher.isEmpty()) {
    plan.launcher.Add(launcher);
    plan.launcher.Add(QByteArrayLiteral("launch"));
    plan.launcher.Add(QByteArray());  // the entry's file
    plan.launcher.Add(request.target);
    plan.launcherArgv = plan.launcher.Make(2, plan.entryFile.data());
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
      plan.entryFolders.push_back(QFile::encodeName(folder) + '/');
    for (QByteArray& folder : plan.entryFolders) plan.entryFolderTexts.push_back(folder.constData());
  }
  return StartWatched(plan, request.target, std::move(onFailure));
}

}  // namespace jov
