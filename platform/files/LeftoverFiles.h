#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace jov {

// Work files named after the process that makes them, so that what a process left behind when it
// was killed can be told from another process's work in progress, and removed.

// The template for mkostemps or mkdtemp: folder/<prefix><pid>-XXXXXX<suffix>.
QByteArray ProcessTaggedTemplate(const QString& folder, const QString& prefix, const QString& suffix);

// True only when the process no longer runs. A process of another user cannot be asked (EPERM) and
// counts as running, as does this process.
bool HasProcessEnded(pid_t pid);

// The names directly in folder, "." and ".." left out, read without a look at each entry, so that a
// folder of many files is listed once and cheaply; empty when the folder cannot be read.
QStringList FolderEntryNames(const QString& folder);

// Removes the file, or the folder with everything in it, when it is this user's and no symbolic
// link: a link at path stays, one inside the folder is removed, never followed. False when
// something stays.
[[nodiscard]] bool RemoveOwnEntry(const QString& path);

// Removes the files and folders directly in folder that such a template made, that belong to this
// user and whose process no longer runs; symbolic links stay. Best effort: what cannot be removed
// stays. The second form looks only at names, which FolderEntryNames(folder) gave.
void RemoveLeftovers(const QString& folder, const QString& prefix, const QString& suffix);
void RemoveLeftovers(const QString& folder, const QStringList& names, const QString& prefix,
                     const QString& suffix);

}  // namespace jov
