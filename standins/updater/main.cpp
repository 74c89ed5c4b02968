// JovUpdate TITLE PROGRAM COMMAND_FILE PARAMETER
//
// Waits until the program's process named in "UpdWait" beside COMMAND_FILE and every other process
// that runs PROGRAM's file have ended (at most JOV_UPDATER_WAIT_SECONDS, 120 by default; then it
// gives up, changes nothing and ends with 3), replaces the files named in the "[replace]" section
// of COMMAND_FILE (taken from its folder) in PROGRAM's folder, notes the "[patch]" files it was
// given, writes each step as a line into "UpdLog" beside the command file, and starts PROGRAM
// again. Exit code 0 when every step worked; 4 when another updater works on PROGRAM's folder
// (this one changes nothing).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/Exception.h"
#include "platform/files/ReplacementFile.h"
#include "platform/files/UniqueFd.h"
#include "platform/shell/ProcessIdentity.h"

namespace {

// A name from the command file is one file in the folder, never a path out of it.
bool IsPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(u'/') && !name.contains(u'\\');
}

// The files the updater keeps beside the command file are never installed.
bool IsOwnFile(const QString& name) {
  return name == QLatin1String("UpdCmds") || name == QLatin1String("UpdLog") ||
         name == QLatin1String("UpdWait");
}

// The processes named in the wait file, "<id> <start ticks>" a line; none when it is missing, empty
// or unreadable.
std::vector<jov::ProcessIdentity> NamedProcesses(const QString& path) {
  std::vector<jov::ProcessIdentity> processes;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return processes;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    bool pidOk = false, startOk = false;
    const jov::ProcessIdentity process{fields.value(0).toLongLong(&pidOk),
                                       fields.value(1).toULongLong(&startOk)};
    if (fields.size() == 2 && pidOk && startOk) processes.push_back(process);
  }
  return processes;
}

// The processes the updater waits for: the ones named, while they still run (a later process given
// the same id is another one), and every other copy of the program: each process that runs the
// program file, known by its device and inode (a link to it or a rename over it changes neither).
// A wait file that names none leaves the copies, so nothing is replaced under a program that runs.
class ProgramProcesses {
 public:
  ProgramProcesses(const QString& program, std::vector<jov::ProcessIdentity> named)
      : named_(std::move(named)) {
    struct stat st {};
    if (::stat(QFile::encodeName(program).constData(), &st) == 0) file_ = {st.st_dev, st.st_ino};
  }

  // The processes of the program that still run.
  std::vector<jov::ProcessIdentity> Running() const {
    std::vector<jov::ProcessIdentity> running;
    for (const jov::ProcessIdentity& process : named_)
      if (jov::IsStillRunning(process)) running.push_back(process);
    if (file_) {
      for (const jov::ProcessIdentity& process : jov::ProcessesRunning(file_->first, file_->second))
        if (std::none_of(running.begin(), running.end(),
                         [&](const jov::ProcessIdentity& p) { return p.Pid == process.Pid; }))
          running.push_back(process);
    }
    return running;
  }

 private:
  std::vector<jov::ProcessIdentity> named_;
  std::optional<std::pair<dev_t, ino_t>> file_;
};

// One updater at a time for a program folder: a second one would replace files under the program
// the first has started again. Held until this process ends; not passed to the program it starts.
// Empty with errno set when the folder cannot be opened, or EWOULDBLOCK when another holds it.
jov::UniqueFd LockFolder(const QString& folder) {
  jov::UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return {};
  return fd;
}

int WaitSeconds() {
  bool ok = false;
  const int seconds = qEnvironmentVariableIntValue("JOV_UPDATER_WAIT_SECONDS", &ok);
  return ok && seconds > 0 ? seconds : 120;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() != 5) return 2;
  const QString program = arguments[2];
  const QFileInfo commandFile(arguments[3]);
  const QString source = commandFile.absolutePath() + u'/';
  const QString target = QFileInfo(program).absolutePath() + u'/';

  QFile log(source + QStringLiteral("UpdLog"));
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return 2;
  const auto note = [&log](const QString& line) {
    log.write(line.toUtf8() + '\n');
    log.flush();
  };
  note("title " + arguments[1]);
  note("parameter \"" + arguments[4] + "\"");

  const jov::UniqueFd lock = LockFolder(target);
  if (lock.get() < 0 && errno == EWOULDBLOCK) {
    note("another updater works on " + target + "; nothing was replaced");
    return 4;
  }
  if (lock.get() < 0) {
    note("cannot open " + target + ": " + QString::fromLocal8Bit(strerror(errno)));
    return 1;
  }

  // The program that handed over may still run (its user kept it open), and so may other copies of
  // it: nothing of it is replaced under them, and no further one is started beside them. Its opened
  // viewers are not waited for.
  const ProgramProcesses processes(program, NamedProcesses(source + QStringLiteral("UpdWait")));
  const int waitSeconds = WaitSeconds();
  QElapsedTimer waited;
  waited.start();
  std::vector<qint64> told;
  for (std::vector<jov::ProcessIdentity> running = processes.Running(); !running.empty();
       running = processes.Running()) {
    for (const jov::ProcessIdentity& process : running) {
      if (std::find(told.begin(), told.end(), process.Pid) != told.end()) continue;
      told.push_back(process.Pid);
      note(QStringLiteral("waiting for %1 (process %2) to end").arg(program).arg(process.Pid));
    }
    if (waited.elapsed() >= qint64(waitSeconds) * 1000) {
      note(QStringLiteral("gave up: %1 still runs after %2 s; nothing was replaced")
               .arg(program)
               .arg(waitSeconds));
      qWarning("JovUpdate: %s still runs after %d s; the update was not installed", qPrintable(program),
               waitSeconds);
      return 3;
    }
    QThread::msleep(100);
  }

  QFile commands(commandFile.absoluteFilePath());
  if (!commands.open(QIODevice::ReadOnly)) {
    note("cannot read " + commandFile.absoluteFilePath());
    return 1;
  }
  int failures = 0;
  QString section;
  for (const QByteArray& raw : commands.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(u'[')) {
      section = line;
      continue;
    }
    if (section == QLatin1String("[replace]")) {
      QFile file(source + line);
      if (!IsPlainName(line) || IsOwnFile(line) || !file.open(QIODevice::ReadOnly)) {
        note("refused " + line);
        ++failures;
        continue;
      }
      try {
        jov::ReplacementFile out(target + line);
        out.Write(file.readAll());
        out.Commit();
        note("replaced " + line);
      } catch (const jov::Exception& e) {
        note("failed " + line + ": " + e.Message());
        ++failures;
      }
    } else if (section == QLatin1String("[patch]")) {
      note("patch " + line);
    }
  }
  if (QProcess::startDetached(program, {}, target))
    note("started " + program);
  else
    ++failures;
  return failures == 0 ? 0 : 1;
}
