#include "platform/shell/ProcessIdentity.h"

#include <QByteArray>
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
  return now && now->StartTicks == process.StartTicks;
}

}  // namespace jov
