/*
 * Helpers for the update run. They back up installed files before replacement, split a pack's
 * address, check a downloaded pack's SHA-256 and Ed25519 signature, and unpack a zip pack under
 * name and size rules. They also write the updater's command and wait files. A zip is first
 * extracted into a staging folder and its items are moved into the unpack folder only after every
 * item was extracted. Failures are raised, EServicePackRejected for a pack and EOSError for the
 * updater's files; only BackupFiles reports by returning false.
 */
#include "update/install/ServicePackFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "platform/files/TempFileGuard.h"
#include "shared/framework/FileUtils.h"
#include "shared/framework/TempFiles.h"
#include "shared/storage/JOVZipFile.h"
#include "update/check/ServicePackages.h"
#include "update/check/SignedFile.h"
#include "update/common/UpdateFolders.h"
#include "update/common/UpdateSettings.h"
#include "update/common/UpdateUi.h"

namespace jov {
namespace {

// An item name that points out of the archive's own tree: absolute, with a drive, or with "." or
// ".." steps. Flattening would tame it, but such a pack was not made by the publisher's tools.
bool IsHostileItemName(QString name) {
  // Backslashes become slashes first, so "..\x" is split like "../x".
  name.replace(u'\\', u'/');
  // A second character ':' marks a drive, as in "C:x" or "C:/x".
  if (name.startsWith(u'/') || (name.size() >= 2 && name.at(1) == u':')) return true;
  // "a/../b" splits into "a", "..", "b" and is refused for the ".." part.
  for (const QString& part : name.split(u'/'))
    if (part == QLatin1String(".") || part == QLatin1String("..")) return true;
  return false;
}

}  // namespace

bool BackupFiles(const QStringList* names, QStringList* made) {
  // With no list there is nothing to back up, and that counts as a failure.
  if (!names) return false;
  QString backup;
  try {
    backup = UpdateBackupFolder();
  } catch (const EOSError&) {
    return false;
  }
  const TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  // The loop stops at the first bad name or failed copy; copies made before that stay on disk and
  // are already in made.
  for (const QString& name : *names) {
    if (!IsPlainRelativeName(name)) return false;
    const QString copy = backup + name;
    // Never through a link someone left at the name.
    if (::unlink(QFile::encodeName(copy).constData()) != 0 && errno != ENOENT) return false;
    const QString installed = settings.ExeFolder + name;
    // A file that is not installed has nothing to back up.
    if (!QFileInfo::exists(installed)) continue;
    // Creates the subfolders that the name itself contains.
    QDir().mkpath(QFileInfo(copy).absolutePath());
    QFile source(installed);
    if (!source.copy(copy)) {
      if (settings.Debug)
        UpdateUi().ShowPlainMessage(QStringLiteral("ServicePackages.BackupFiles: ") + source.errorString());
      return false;
    }
    if (made) *made << copy;
  }
  return true;
}

void SplitUrl(const QString& url, QString& host, QString& path, QString& fileName) {
  host.clear();
  path.clear();
  QString rest = url;
  if (rest.mid(5, 2) == QLatin1String("//")) rest.remove(0, 7);
  const qsizetype slash = rest.indexOf(u'/');
  if (slash >= 0) {
    host = rest.left(slash);
    path = rest.mid(slash);
  } else {
    path = rest;
  }
  // With no slash, lastIndexOf gives -1, so the file name is the whole path.
  fileName = path.mid(path.lastIndexOf(u'/') + 1);
}

void VerifyServicePack(const QString& path, const QString& sha256Hex, const QString& signatureBase64,
                       const QString& publicKeyBase64) {
  // The checks run in order: key, then hash and signature present, then hash, then signature.
  if (publicKeyBase64.isEmpty())
    throw EServicePackRejected(QStringLiteral("No key to check service packs with"));
  if (sha256Hex.isEmpty() || signatureBase64.isEmpty())
    throw EServicePackRejected(QStringLiteral("The service pack is not signed"));
  const MappedFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(file.Data(), static_cast<qsizetype>(file.Size())));
  // toHex gives lower-case hex, so the published value is trimmed and lower-cased to compare.
  if (hash.result().toHex() != sha256Hex.trimmed().toLower().toLatin1())
    throw EServicePackRejected(QStringLiteral("The service pack's SHA-256 is wrong"));
  VerifyEd25519(file, QByteArray::fromBase64(signatureBase64.trimmed().toLatin1()), publicKeyBase64,
                QStringLiteral("the service pack"));
}

// Works on a copy of budget and writes it back only at the end, so a refused pack leaves the
// caller's budget unchanged.
QStringList UnpackServicePack(const QString& zipPath, const QString& folder, qint64& budget) {
  // The pack lands in a staging folder of its own first, so that a refused pack leaves nothing.
  const QString staging = CreateTempFolderIn(folder);
  if (staging.isEmpty())
    throw EServicePackRejected(QStringLiteral("Cannot create a folder in \"%1\"").arg(folder));
  TempFolderGuard guard(staging);
  qint64 remaining = budget;
  QStringList names;
  try {
    std::shared_ptr<IZipFile> zip = CreateZipFile();
    zip->Open(zipPath, /*readOnly=*/true);
    const int count = zip->get_Count();
    for (int i = 0; i < count; ++i) {
      const std::shared_ptr<IZipFileEntry> entry = zip->get_Entry(i);
      const QString stored = entry->GetName();
      // Folder entries are skipped, because items are placed under their bare names and no folders
      // are recreated.
      if (stored.endsWith(u'/') || stored.endsWith(u'\\')) continue;  // a folder
      if (entry->IsSymbolicLink())
        throw EServicePackRejected(QStringLiteral("The item \"%1\" is a link").arg(stored));
      if (IsHostileItemName(stored))
        throw EServicePackRejected(QStringLiteral("The item \"%1\" would leave the folder").arg(stored));
      // Takes the text after the last slash or backslash: "a/b\c.dll" gives "c.dll". When there is
      // neither, -1 + 1 takes the whole name.
      const QString name = stored.mid(std::max(stored.lastIndexOf(u'/'), stored.lastIndexOf(u'\\')) + 1);
      if (!IsPlainFileName(name))
        throw EServicePackRejected(QStringLiteral("The item \"%1\" has no file name").arg(stored));
      // Because of flattening, "x/a.dll" and "y/a.dll" both become "a.dll"; the second item is
      // refused instead of overwriting the first.
      if (names.contains(name))
        throw EServicePackRejected(QStringLiteral("Two items are named \"%1\"").arg(name));
      // The updater's command file and log stand beside the items.
      if (name == kUpdateCommandsFile || name == kUpdaterLogFile || name == kUpdaterWaitFile)
        throw EServicePackRejected(QStringLiteral("The item \"%1\" has a name the updater uses").arg(name));
      const QByteArray target = QFile::encodeName(staging + name);
      // O_EXCL with O_NOFOLLOW makes creation fail when anything, a link included, already stands
      // at the name.
      const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) throw EServicePackRejected(FormatSystemError(errno));
      QFile out;
      // With AutoCloseHandle, out closes fd when it is destroyed.
      out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
      // remaining is the limit for this item and then shrinks by what was written, so the next
      // item gets what is left.
      zip->ExtractToStream(out, i, remaining);
      if (!out.flush()) throw EServicePackRejected(out.errorString());
      remaining -= out.size();
      names << name;
    }
  } catch (const EServicePackRejected&) {
    throw;
  } catch (const Exception& e) {
    throw EServicePackRejected(e.Message());
  }
  // Items are moved only after every item has been extracted into staging.
  for (const QString& name : names)
    if (::rename(QFile::encodeName(staging + name).constData(),
                 QFile::encodeName(folder + name).constData()) != 0)
      throw EServicePackRejected(FormatSystemError(errno));
  budget = remaining;
  return names;
}

void WriteUpdateCommands(const QString& path, const QStringList& replaceNames,
                         const QStringList& patchPaths) {
  // Every line is checked before anything is written, so a bad name leaves no file behind.
  for (const QString& name : replaceNames)
    if (!IsPlainFileName(name))
      throw EOSError(QStringLiteral("\"%1\" cannot be a line of the updater's commands").arg(name));
  for (const QString& patch : patchPaths)
    if (!IsUpdaterCommandLine(patch))
      throw EOSError(QStringLiteral("\"%1\" cannot be a line of the updater's commands").arg(patch));
  QByteArray text;
  if (!replaceNames.isEmpty()) {
    // The header first: sorting it among the names could put it anywhere.
    text += "[replace]\r\n";
    QStringList sorted = replaceNames;
    // Sorting ignores case: "b.dll" and "A.dll" become "A.dll", "b.dll". Patch paths keep the
    // order they were given.
    sorted.sort(Qt::CaseInsensitive);
    for (const QString& name : sorted) text += name.toUtf8() + "\r\n";
  }
  if (!patchPaths.isEmpty()) {
    text += "[patch]\r\n";
    for (const QString& patch : patchPaths) text += patch.toUtf8() + "\r\n";
  }
  QFile file(path);
  // NewOnly makes the write fail if the file already exists; a short write or a failed flush fails
  // too.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(text) != text.size() ||
      !file.flush())
    throw EOSError(QStringLiteral("Cannot write \"%1\". %2").arg(path, file.errorString()));
}

void WriteUpdaterWait(const QString& path, const ProcessIdentity& process) {
  // For example, process id 4242 with start ticks 987654 gives "4242 987654\n".
  const QByteArray text =
      QByteArray::number(process.Pid) + ' ' + QByteArray::number(process.StartTicks) + "\n";
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(text) != text.size() ||
      !file.flush())
    throw EOSError(QStringLiteral("Cannot write \"%1\". %2").arg(path, file.errorString()));
}

}  // namespace jov
