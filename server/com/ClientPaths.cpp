/*
 * Checks a file path that came from another program: it must be non-empty, absolute, and name a
 * regular file or nothing at all. The path comes back cleaned of "." and ".." parts and doubled
 * separators.
 */
#include "server/com/ClientPaths.h"

#include <QDir>

#include "platform/Exception.h"
#include "platform/files/RegularFile.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

QString ClientFilePath(const QString& path) {
  if (path.isEmpty()) throw Exception(ResStr("SNoFileNameGiven", "No file name was given."));
  if (!QDir::isAbsolutePath(path))
    throw Exception(
        ResStr("SPathNotAbsolute", "The file name \"%1\" is not a full path.").arg(path.left(260)));
  const QString cleaned = QDir::cleanPath(path);
  // Judged without opening: a FIFO would hold the server until some program writes to it.
  if (!IsRegularOrMissing(cleaned))
    throw Exception(
        ResStr("SNoRegularFile",
               "\"%1\" is no regular file: a folder, a pipe or a device is neither read nor written.")
            .arg(cleaned.left(260)));
  return cleaned;
}

// Only the empty text skips the checks.
QString OptionalClientFilePath(const QString& path) { return path.isEmpty() ? path : ClientFilePath(path); }

}  // namespace jov
