#include "platform/files/TempFileGuard.h"

#include <unistd.h>

#include <QDir>
#include <QFile>

namespace jov {

TempFileGuard::~TempFileGuard() {
  if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
}

TempFolderGuard::~TempFolderGuard() {
  if (!path_.isEmpty()) QDir(path_).removeRecursively();
}

}  // namespace jov
