#pragma once

#include <QString>
#include <QStringList>

#include "platform/Exception.h"
#include "platform/shell/ProcessIdentity.h"
#include "update/check/ServicePackages.h"

namespace jov {

// Copies the installed files of one pack (names relative to the program folder) into the backup
// folder, over older copies. Names that are not installed are skipped. False when a name would
// leave the folders or a copy fails (with its reason in a plain message in debug mode). The copies
// it made are added to made when given, also when it fails.
[[nodiscard]] bool BackupFiles(const QStringList* names, QStringList* made = nullptr);

// Host, path from its "/" on, and the file name after the last "/" of an address.
void SplitUrl(const QString& url, QString& host, QString& path, QString& fileName);

// Checks the file against its published SHA-256 (hex) and the Ed25519 signature of its bytes
// (base64) under the public key (base64 of its 32 bytes); raises EServicePackRejected. The file is
// mapped, not read into memory.
void VerifyServicePack(const QString& path, const QString& sha256Hex, const QString& signatureBase64,
                       const QString& publicKeyBase64);

// Extracts the items of one zip pack into folder under their bare names. Nothing of the pack lands
// there unless all of it does: a link item, an item name that is empty, "." or "..", two items of
// one name, an encrypted or broken item, or more bytes than budget raise EServicePackRejected.
// The budget shrinks by what the pack held. Returns the names it placed.
QStringList UnpackServicePack(const QString& zipPath, const QString& folder, qint64& budget);

// The updater's command file, in the unpack folder beside the items.
inline const QString kUpdateCommandsFile = QStringLiteral("UpdCmds");
// The log the updater keeps there.
inline const QString kUpdaterLogFile = QStringLiteral("UpdLog");
// The program's process the updater waits for, also there. No item of a pack may take any of the
// three names.
inline const QString kUpdaterWaitFile = QStringLiteral("UpdWait");

// Writes the command file for the updater: "[replace]" with the sorted names, then "[patch]" with the
// patch files' paths; a section only when it has lines. Raises EOSError, also for a name or path
// that would not stay one line of its section (a control character, a leading "[").
void WriteUpdateCommands(const QString& path, const QStringList& replaceNames, const QStringList& patchPaths);

// Writes the process the updater waits for before it replaces anything, as "<id> <start ticks>":
// the updater knows it by that, not by the path of its program file (which an installer may rename
// over), and never takes a later process given the same id for it. Raises EOSError.
void WriteUpdaterWait(const QString& path, const ProcessIdentity& process);

}  // namespace jov
