#include "platform/files/TempFileGuard.h"

#include <unistd.h>

#include <QFile>

namespace jov {

TempFileGuard::~TempFileGuard() {
  if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
}

}  // namespace jov
