#pragma once

#include <QString>

#include "platform/Exception.h"

namespace jov {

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
