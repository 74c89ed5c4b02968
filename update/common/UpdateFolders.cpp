#include "update/common/UpdateFolders.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <cerrno>

#include "platform/debuglog/DebugLog.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/TempFiles.h"
#include "update/common/UpdateSettings.h"

namespace jov {
namespace {

const QString kSection = QStringLiteral("Update");

[[noreturn]] void RaiseFolderError(const QString& folder, int error) {
  throw EOSError(QStringLiteral("Cannot use the folder \"%1\". %2").arg(folder, FormatSystemError(error)));
}

// A folder of this user that is no link; false when the name is taken (EEXIST with exclusive).
bool MakeOwnFolder(const QString& folder, bool exclusive) {
  const QByteArray native = QFile::encodeName(folder);
  if (::mkdir(native.constData(), 0700) != 0) {
    if (errno != EEXIST) RaiseFolderError(folder, errno);
    if (exclusive) return false;
  }
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) RaiseFolderError(folder, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) RaiseFolderError(folder, ENOTDIR);
  return true;
}

}  // namespace

QString UpdateBackupFolderPath() { return GetTempFilePath() + QStringLiteral("UpdBackup/"); }

QString UpdateBackupFolder() {
  const QString folder = UpdateBackupFolderPath();
  MakeOwnFolder(folder.chopped(1), false);
  return folder;
}

QString CreateUnpackFolder() {
  const QString backup = UpdateBackupFolder();
  for (int n = 1;; ++n) {
    const QString folder = backup + QStringLiteral("upd%1").arg(n);
    if (MakeOwnFolder(folder, true)) return folder + u'/';
  }
}

bool IsUnpackFolderName(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^upd[1-9][0-9]*$"));
  return pattern.match(name).hasMatch();
}

namespace {

// The key as set: the machine's setting first, then the user's.
QString ConfiguredPublicKey() {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  try {
    TRegistry machine(HKey::LocalMachine, TRegistry::ReadOnly);
    const QString key =
        "Software\\" + settings.Company() + "\\" + settings.Product() + "\\SingleUser\\" + kSection;
    if (machine.OpenKeyReadOnly(key) && machine.ValueExists(QStringLiteral("PublicKey"))) {
      const QString value = machine.ReadString(QStringLiteral("PublicKey")).trimmed();
      if (!value.isEmpty()) return value;
    }
  } catch (const ERegistryException&) {
    // An unreadable machine hive leaves the user's setting.
  }
  return settings.ReadString(kSection, QStringLiteral("PublicKey"), QString()).trimmed();
}

}  // namespace

bool IsEd25519PublicKey(const QString& base64) {
  const auto decoded =
      QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // A key's text is exactly its 32 bytes' encoding: anything else is a typo or another kind of key.
  if (!decoded || decoded.decoded.size() != 32 || base64.size() != 44) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
      static_cast<size_t>(decoded.decoded.size()));
  EVP_PKEY_free(key);
  return key != nullptr;
}

QString UpdatePublicKey() {
  const QString key = ConfiguredPublicKey();
  if (key.isEmpty() || IsEd25519PublicKey(key)) return key;
  // Checking with it would blame every file on the publisher; updates are simply not set up.
  OutputDebugString(
      QStringLiteral("UpdatePublicKey: \"Update\"/\"PublicKey\" is not the base64 text of an Ed25519 "
                     "public key; updates stay off"));
  return {};
}

qint64 MaxUnpackBytes() {
  const int megabytes =
      TJOVSettings::GetInstance().ReadInteger(kSection, QStringLiteral("MaxUnpackSize"), 1024);
  return qint64(megabytes > 0 ? megabytes : 1024) * 1024 * 1024;
}

QString UpdaterProgram() {
  return TJOVSettings::GetInstance().ReadString(kSection, QStringLiteral("Updater"),
                                                TJovUpdateSettings::GetInstance().ExeFolder + "JovUpdate");
}

}  // namespace jov
