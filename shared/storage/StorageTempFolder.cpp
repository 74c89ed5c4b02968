/*
 * Gives the zip layer its staging folder: the system temp folder.
 */
#include "shared/storage/StorageTempFolder.h"

#include <QDir>

namespace jov {

QString StorageTempFolder() { return QDir::tempPath(); }

}  // namespace jov
