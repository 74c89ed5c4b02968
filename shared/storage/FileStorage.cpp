/*
 * Passes a storage file's metadata events on to its options and releases the file lock when the
 * storage is destroyed.
 */
#include "shared/storage/FileStorage.h"

#include "platform/debuglog/DebugLog.h"
#include "shared/storage/LockedFiles.h"

namespace jov {

bool EncryptStorage() { return true; }

TFileStorage::~TFileStorage() {
  if (!locked_ || fileName_.isEmpty()) return;
  try {
    UnlockStorageFile(fileName_);
  } catch (const Exception& e) {
    // Nothing may leave a destructor; the lock list already lacked the name.
    debuglog::Write(QStringLiteral("TFileStorage: ") + e.Message());
  }
}

void TFileStorage::HandleMetaData(const TStorageMetaData& metaData, bool reading) {
  // MetaData is updated before OnMetaData runs, so a handler reading MetaData() already sees the
  // new values.
  if (metaData_ != nullptr) metaData_->Assign(&metaData);
  if (options_.OnMetaData) options_.OnMetaData(metaData, reading);
}

void TFileStorage::BeforeOverwrite(const TStorageMetaData& oldMetaData, const TStorageMetaData& newMetaData) {
  if (options_.OnBeforeOverwrite) options_.OnBeforeOverwrite(oldMetaData, newMetaData);
}

}  // namespace jov
