#pragma once

#include <QtGlobal>
#include <optional>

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

}  // namespace jov
