/*
 * Gives the running program's path by resolving the kernel's /proc/self/exe link.
 */
#include "platform/files/ExecutableFile.h"

#include <QFile>

namespace jov {

QString ExecutableFile() { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

}  // namespace jov
