#pragma once

#include <QString>

namespace jov {

// The folder in which the zip layer stages files and builds rewritten archives.
// It is the system temp folder until the program temp folder of the file utilities is
// available here; every name made in it is created exclusively.
QString StorageTempFolder();

}  // namespace jov
