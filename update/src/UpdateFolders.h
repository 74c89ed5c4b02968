#pragma once

#include <QString>
#include <utility>

#include "platform/Exception.h"

namespace jov {

// Removes a folder of ours with everything in it when the scope ends, on every path, unless
// Release was called.
class FolderGuard {
 public:
  explicit FolderGuard(QString folder) : folder_(std::move(folder)) {}
  ~FolderGuard();
  // Keeps the folder and returns it.
  QString Release() { return std::exchange(folder_, QString()); }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

 private:
  QString folder_;
};

// The backup folder "UpdBackup/" in the user's private temp folder, created when missing; raises
// EOSError when it cannot be made or is not a folder of this user (a link, say).
QString UpdateBackupFolder();

// A new unpack folder "UpdBackup/updN/" with the smallest free N from 1, created exclusively.
QString CreateUnpackFolder();

// The Ed25519 public key that packs are checked with (base64 of its 32 bytes): "Update"/"PublicKey"
// of the machine's settings first, then the user's program settings. Empty when none is set.
QString UpdatePublicKey();

// The most bytes one run may unpack: "Update"/"MaxUnpackSize" in megabytes, 1024 by default.
qint64 MaxUnpackBytes();

// The updater program: "Update"/"Updater", else "JovUpdate" beside the programs.
QString UpdaterProgram();

}  // namespace jov
