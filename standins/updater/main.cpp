// JovUpdate TITLE PROGRAM COMMAND_FILE PARAMETER
//
// Waits until no process runs PROGRAM any more (at most JOV_UPDATER_WAIT_SECONDS, 120 by default;
// then it gives up, changes nothing and ends with 3), replaces the files named in the "[replace]"
// section of COMMAND_FILE (taken from its folder) in PROGRAM's folder, notes the "[patch]" files it
// was given, writes each step as a line into "UpdLog" beside the command file, and starts PROGRAM
// again. Exit code 0 when every step worked.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include "platform/Exception.h"
#include "platform/files/ReplacementFile.h"

namespace {

// A name from the command file is one file in the folder, never a path out of it.
bool IsPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(u'/') && !name.contains(u'\\');
}

// The files the updater keeps beside the command file are never installed.
bool IsOwnFile(const QString& name) {
  return name == QLatin1String("UpdCmds") || name == QLatin1String("UpdLog");
}

// A process other than this one that runs the program file; 0 when none does.
qint64 RunningInstance(const QString& program) {
  const QString wanted = QFileInfo(program).canonicalFilePath();
  if (wanted.isEmpty()) return 0;
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : pids) {
    bool number = false;
    const qint64 id = pid.toLongLong(&number);
    if (!number || id == ::getpid()) continue;
    if (QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).canonicalFilePath() == wanted)
      return id;
  }
  return 0;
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

  // The program that handed over may still run (its user kept it open): nothing of it is replaced
  // under it, and no second one is started beside it.
  const int waitSeconds = WaitSeconds();
  QElapsedTimer waited;
  waited.start();
  qint64 running = RunningInstance(program);
  if (running != 0) note(QStringLiteral("waiting for %1 (process %2) to end").arg(program).arg(running));
  while (running != 0) {
    if (waited.elapsed() >= qint64(waitSeconds) * 1000) {
      note(QStringLiteral("gave up: %1 still runs after %2 s; nothing was replaced")
               .arg(program)
               .arg(waitSeconds));
      qWarning("JovUpdate: %s still runs after %d s; the update was not installed", qPrintable(program),
               waitSeconds);
      return 3;
    }
    QThread::msleep(100);
    running = RunningInstance(program);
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
