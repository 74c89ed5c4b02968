/*
 * Identifies processes through the Linux /proc filesystem, telling a process apart from a later
 * one that gets the same id by its start time. IdentifyProcess parses /proc/<pid>/stat, and
 * IsStillRunning calls it again and compares the start ticks. ProcessesRunning and
 * RunningCommandLines both walk the numeric entries that OtherProcessIds collects, which leaves
 * out the calling process. No state is kept between calls.
 */
#include "platform/shell/ProcessIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

namespace jov {

std::optional<ProcessIdentity> IdentifyProcess(qint64 pid) {
  if (pid <= 0) return std::nullopt;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = stat.readAll();
  // The name in parentheses may hold blanks and parentheses itself: the fields follow its last ")".
  const qsizetype end = text.lastIndexOf(')');
  if (end < 0) return std::nullopt;
  // simplified() collapses runs of blanks and trims the leading blank and trailing newline, so ")
  // S 1 2 ..." splits into "S", "1", "2" and so on.
  const QList<QByteArray> fields = text.mid(end + 1).simplified().split(' ');
  // fields[0] is the state (field 3 of the line), so the start (field 22) is fields[19].
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
  bool ok = false;
  const quint64 start = fields[19].toULongLong(&ok);
  if (!ok) return std::nullopt;
  return ProcessIdentity{pid, start};
}

bool IsStillRunning(const ProcessIdentity& process) {
  const std::optional<ProcessIdentity> now = IdentifyProcess(process.Pid);
  // An id now held by a process that started at another tick counts as not running.
  return now && now->StartTicks == process.StartTicks;
}

namespace {

// The ids of the processes in /proc, but this one's.
std::vector<qint64> OtherProcessIds() {
  std::vector<qint64> ids;
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : pids) {
    bool number = false;
    const qint64 id = pid.toLongLong(&number);
    // toLongLong rejects non-numeric entries such as "self", so only process folders remain.
    if (number && id != ::getpid()) ids.push_back(id);
  }
  return ids;
}

}  // namespace

std::vector<ProcessIdentity> ProcessesRunning(dev_t device, ino_t inode) {
  std::vector<ProcessIdentity> found;
  for (const qint64 id : OtherProcessIds()) {
    const QString pid = QString::number(id);
    const QString folder = QStringLiteral("/proc/") + pid;
    struct stat st {};
    // stat follows the exe link, so the device and inode compared are those of the running file; a
    // process whose link cannot be followed is skipped.
    if (::stat(QFile::encodeName(folder + QStringLiteral("/exe")).constData(), &st) != 0 ||
        st.st_dev != device || st.st_ino != inode)
      continue;
    QFile name(folder + QStringLiteral("/comm"));
    if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == kOpenerWatcherName) continue;
    if (const std::optional<ProcessIdentity> process = IdentifyProcess(id)) found.push_back(*process);
  }
  return found;
}

std::vector<QStringList> RunningCommandLines() {
  std::vector<QStringList> lines;
  for (const qint64 id : OtherProcessIds()) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(id));
    if (!file.open(QIODevice::ReadOnly)) continue;
    QByteArray text = file.readAll();
    if (text.isEmpty()) continue;  // a zombie, or a kernel thread
    // Each argument ends in a NUL, so without this chop the split would yield an empty last
    // argument.
    if (text.endsWith('\0')) text.chop(1);
    QStringList line;
    for (const QByteArray& part : text.split('\0')) line << QFile::decodeName(part);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace jov
