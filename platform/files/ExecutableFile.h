#pragma once

#include <QString>

namespace jov {

// The absolute path of the running program's file, also before a QCoreApplication exists.
QString ExecutableFile();

}  // namespace jov
