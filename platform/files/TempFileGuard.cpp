/*
 * Removal functions that the TempPathGuard aliases call; their failures are ignored.
 */
#include "platform/files/TempFileGuard.h"

#include <unistd.h>

#include <QDir>
#include <QFile>

namespace jov {

void RemoveTempFile(const QString& path) { ::unlink(QFile::encodeName(path).constData()); }

void RemoveTempFolder(const QString& path) { QDir(path).removeRecursively(); }

}  // namespace jov
