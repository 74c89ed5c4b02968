#include "server/com/ClientPaths.h"

#include <QDir>

#include "platform/Exception.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

QString ClientFilePath(const QString& path) {
  if (path.isEmpty()) throw Exception(ResStr("SNoFileNameGiven", "No file name was given."));
  if (!QDir::isAbsolutePath(path))
    throw Exception(
        ResStr("SPathNotAbsolute", "The file name \"%1\" is not a full path.").arg(path.left(260)));
  return QDir::cleanPath(path);
}

QString OptionalClientFilePath(const QString& path) { return path.isEmpty() ? path : ClientFilePath(path); }

}  // namespace jov
