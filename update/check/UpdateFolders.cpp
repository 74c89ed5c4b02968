/*
 * Supplies the update folders and settings: a backup folder under the temporary path, numbered
 * unpack folders inside it, the public key, the unpack size cap and the updater's path. Folders
 * are created with mode 0700 and then checked with lstat. An entry that is not a directory,
 * including a link, or that the effective user does not own raises EOSError instead of being used.
 */
#include "update/check/UpdateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/TempFiles.h"
#include "update/check/UpdateSettings.h"

namespace jov {
namespace {

const QString kSection = QStringLiteral("Update");

[[noreturn]] void RaiseFolderError(const QString& folder, int error) {
  throw EOSError(QStringLiteral("Cannot use the folder \"%1\". %2").arg(folder, FormatSystemError(error)));
}

// A folder of this user that is no link; false when the name is taken (EEXIST with exclusive).
bool MakeOwnFolder(const QString& folder, bool exclusive) {
  const QByteArray native = QFile::encodeName(folder);
  // An existing name is still checked below when not exclusive. With exclusive it returns false so
  // the caller tries another name. Any other mkdir error raises.
  if (::mkdir(native.constData(), 0700) != 0) {
    if (errno != EEXIST) RaiseFolderError(folder, errno);
    if (exclusive) return false;
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a directory fails S_ISDIR and is refused.
  if (::lstat(native.constData(), &st) != 0) RaiseFolderError(folder, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) RaiseFolderError(folder, ENOTDIR);
  return true;
}

}  // namespace

QString UpdateBackupFolder() {
  const QString folder = GetTempFilePath() + QStringLiteral("UpdBackup");
  MakeOwnFolder(folder, false);
  return folder + u'/';
}

QString CreateUnpackFolder() {
  const QString backup = UpdateBackupFolder();
  // Tries upd1, upd2 and so on, skipping names already taken, until mkdir creates a fresh folder.
  for (int n = 1;; ++n) {
    const QString folder = backup + QStringLiteral("upd%1").arg(n);
    if (MakeOwnFolder(folder, true)) return folder + u'/';
  }
}

QString UpdatePublicKey() {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  try {
    TRegistry machine(HKey::LocalMachine, TRegistry::ReadOnly);
    const QString key =
        "Software\\" + settings.Company() + "\\" + settings.Product() + "\\SingleUser\\" + kSection;
    // A non-blank machine-wide PublicKey wins over the user's setting. A missing key or value, a
    // blank value or a registry error falls back to the setting.
    if (machine.OpenKeyReadOnly(key) && machine.ValueExists(QStringLiteral("PublicKey"))) {
      const QString value = machine.ReadString(QStringLiteral("PublicKey")).trimmed();
      if (!value.isEmpty()) return value;
    }
  } catch (const ERegistryException&) {
    // An unreadable machine hive leaves the user's setting.
  }
  return settings.ReadString(kSection, QStringLiteral("PublicKey"), QString()).trimmed();
}

qint64 MaxUnpackBytes() {
  const int megabytes =
      TJOVSettings::GetInstance().ReadInteger(kSection, QStringLiteral("MaxUnpackSize"), 1024);
  // A zero or negative setting also gives the default: 1024 × 1024 × 1024 = 1073741824 bytes.
  return qint64(megabytes > 0 ? megabytes : 1024) * 1024 * 1024;
}

QString UpdaterProgram() {
  // Without the setting, "JovUpdate" is joined directly to ExeFolder with no separator added.
  return TJOVSettings::GetInstance().ReadString(kSection, QStringLiteral("Updater"),
                                                TJovUpdateSettings::GetInstance().ExeFolder + "JovUpdate");
}

}  // namespace jov
