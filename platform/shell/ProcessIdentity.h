#pragma once

#include <sys/types.h>

#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace jov {

// A process told apart from a later one that is given its id again: the id and the moment it
// started, in clock ticks after boot (as /proc/<pid>/stat gives it, for a process of any user).
struct ProcessIdentity {
  qint64 Pid = 0;
  quint64 StartTicks = 0;
};

// The identity of the process with this id; nullopt when none runs (a zombie has ended).
std::optional<ProcessIdentity> IdentifyProcess(qint64 pid);

// Whether that very process still runs: its id is taken and it started at the same moment.
bool IsStillRunning(const ProcessIdentity& process);

// The name the program's watcher of an opened document goes by: a copy of the program's process
// that only waits for the opener (and the document's viewer), never a copy of the program itself.
inline constexpr char kOpenerWatcherName[] = "jov-opener";

// The processes that run the file of this device and inode (by /proc/<pid>/exe, which names the
// running file even once its name is gone), but this one and the opener watchers. Only those this
// process may look into: the user's own, or every one for root.
std::vector<ProcessIdentity> ProcessesRunning(dev_t device, ino_t inode);

// The command lines (the program, then its arguments) of the processes that run now, but this one.
// A process this one may not look into, or that has ended, has none.
std::vector<QStringList> RunningCommandLines();

}  // namespace jov
