#include "server/com/ProtectedFiles.h"

#include <QDir>
#include <optional>

#include "server/storage/StorageManager.h"
#include "shared/storage/FileShare.h"

namespace jov {
namespace {

// The same file: by identity when the path names one, else by the spelling a write would create.
bool SameFile(const QString& path, const std::optional<FileIdentity>& identity, const QString& other) {
  if (other.isEmpty()) return false;
  if (identity) return IdentityOf(other) == identity;
  return QDir::cleanPath(other) == QDir::cleanPath(path);
}

}  // namespace

void ProtectedFiles::AddProjectFile(const QString& fileName) {
  if (!fileName.isEmpty()) projectFiles_.append(fileName);
}

void ProtectedFiles::AddWorkingFile(const QString& fileName) {
  if (!fileName.isEmpty()) workingFiles_.append(fileName);
}

void ProtectedFiles::RequireNone(const QString& path, const QString& allowed) const {
  const std::optional<FileIdentity> identity = IdentityOf(path);
  const bool isAllowed = !allowed.isEmpty() && SameFile(path, identity, allowed);
  for (const QString& file : projectFiles_)
    if (SameFile(path, identity, file)) RaiseStorageFileLocked(file);
  for (const QString& file : workingFiles_)
    if (!isAllowed && SameFile(path, identity, file)) RaiseStorageFileLocked(file);
}

}  // namespace jov
