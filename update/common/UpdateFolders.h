#pragma once

#include <QString>

#include "platform/Exception.h"

namespace jov {

// The backup folder "UpdBackup/" in the user's private temp folder, created when missing; raises
// EOSError when it cannot be made or is not a folder of this user (a link, say).
QString UpdateBackupFolder();
// Its path, with the "/", whether it is there or not.
QString UpdateBackupFolderPath();

// A new unpack folder "UpdBackup/updN/" with the smallest free N from 1, created exclusively.
QString CreateUnpackFolder();
// Whether a name in the backup folder is one CreateUnpackFolder gives.
bool IsUnpackFolderName(const QString& name);

// The Ed25519 public key that packs are checked with (base64 of its 32 bytes): "Update"/"PublicKey"
// of the machine's settings first, then the user's program settings. Empty when none is set, and
// when the text set is no Ed25519 public key (the reason goes to the debug log).
QString UpdatePublicKey();

// Whether the text is the base64 of the 32 bytes of an Ed25519 public key, and nothing else.
bool IsEd25519PublicKey(const QString& base64);

// The most bytes one run may unpack: "Update"/"MaxUnpackSize" in megabytes, 1024 by default.
qint64 MaxUnpackBytes();

// The updater program: "Update"/"Updater", else "JovUpdate" beside the programs.
QString UpdaterProgram();

}  // namespace jov
