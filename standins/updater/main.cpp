// JovUpdate TITLE PROGRAM COMMAND_FILE PARAMETER
//
// Replaces the files named in the "[replace]" section of COMMAND_FILE (taken from its folder) in
// PROGRAM's folder, notes the "[patch]" files it was given, writes each step as a line into "UpdLog"
// beside the command file, and starts PROGRAM again. Exit code 0 when every step worked.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "platform/Exception.h"
#include "platform/files/ReplacementFile.h"

namespace {

// A name from the command file is one file in the folder, never a path out of it.
bool IsPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(u'/') && !name.contains(u'\\');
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
      if (!IsPlainName(line) || !file.open(QIODevice::ReadOnly)) {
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
