/*
 * Fetches, verifies and parses the signed update information file that lists service packs, and
 * judges whether a listed pack differs from the installed files. TServicePackages::Check may ask
 * the user first. It reads the public key, and GetServicePackInfo downloads the file and its .sig
 * into a private temp folder and verifies them. InformationFileRefusal then rejects a file named
 * for another name, older than the serial accepted before, or with other bytes at that serial.
 * Only then does ParseNode walk the XML into the application fields and Packs. The accepted
 * serial, digest and naming are stored per information file name for later checks to compare
 * against. The name predicates keep names that end up in updater command lines to single plain
 * lines.
 */
#include "update/check/ServicePackages.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/TempFileGuard.h"
#include "platform/versioninfo/VersionRecord.h"
#include "platform/xml/Xml.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/TempFiles.h"
#include "update/check/SignedFile.h"
#include "update/common/UpdateFolders.h"
#include "update/common/UpdateSettings.h"
#include "update/common/UpdateUi.h"
#include "update/download/HttpDownload.h"

namespace jov {
namespace {

// A whole decimal integer in the signed 32-bit range, as the file format requires.
qint64 ParseDecimal(const QString& text, const QString& what, qint64 low, qint64 high) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  // toLongLong tolerates surrounding blanks, so the trimmed comparison refuses " 5". Text outside
  // qint64 fails with ok false. The range check then refuses, for example, "-1" when low is 0.
  if (!ok || text.trimmed() != text || value < low || value > high)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value for %2").arg(text, what));
  return value;
}

int ParseInteger(const XmlElement& element, const QString& name) {
  // A missing attribute reads as empty text, which does not parse and so throws.
  return static_cast<int>(ParseDecimal(element.Attribute(name), name, INT32_MIN, INT32_MAX));
}

// Hex; the file is the information file, a megabyte at most.
QString FileSha256(const QString& path) {
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // A failed open or read throws instead of returning the digest of partial content.
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
    throw EServicePackRejected(QStringLiteral("Cannot read \"%1\". %2").arg(path, file.errorString()));
  return QString::fromLatin1(hash.result().toHex());
}

void ParseFiles(const XmlElement& container, TServicePack& pack) {
  for (const XmlElement& file : container.Children(QStringLiteral("servicepack-file"))) {
    // Elements with no attributes at all are skipped. Any other entry with a name that is not a
    // plain relative name fails the whole parse.
    if (!file.HasAttributes()) continue;
    TFileVersionListItem item;
    item.FileName = file.Attribute(QStringLiteral("filename"));
    if (!IsPlainRelativeName(item.FileName))
      throw EConvertError(
          QStringLiteral("'%1' is not a file name inside the program folder").arg(item.FileName));
    // Anything but the exact text vCrc means a standard version.
    item.VersionType = file.Attribute(QStringLiteral("version-type")) == QLatin1String("vCrc")
                           ? VersionKind::vCrc
                           : VersionKind::vStd;
    const QString version = file.Attribute(QStringLiteral("version"));
    if (item.VersionType == VersionKind::vCrc)
      item.Version[0] =
          static_cast<quint32>(ParseDecimal(version, QStringLiteral("version"), INT32_MIN, INT32_MAX));
    else
      item.Version = ParseVersionText(version);
    item.FileDateTime = file.Attribute(QStringLiteral("file-date-time"));
    // Created on the first entry, so a pack without entries keeps a null Files, which
    // ServicePackNeedsUpdate treats as nothing to update.
    if (!pack.Files) pack.Files = std::make_unique<TFileVersionList>();
    pack.Files->push_back(std::move(item));
  }
}

// Bounds the signature answer; the signature itself has 64 bytes.
constexpr qint64 kMaxSignatureAnswerBytes = 64 * 1024;

}  // namespace

// Returns false when the user declines, the check is cancelled, the file cannot be fetched, or it
// is refused. Having no key, having no file to check and accepting a file all return true.
bool TServicePackages::Check(bool ask) {
  const TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  if (ask && TJOVMessages::AskMsg(msg::kCheckForUpdates, msg::CheckForUpdates(settings.Title),
                                  TJOVAskKind::YesNo, msg::CheckForUpdatesDetails()) != TJOVAskResult::Yes)
    return false;
  const QString publicKey = UpdatePublicKey();
  // Returns true without any request, since nothing from the host could be verified.
  if (publicKey.isEmpty()) {
    // Nothing from the host can be trusted, so nothing of it is offered.
    OutputDebugString(QStringLiteral("TServicePackages.Check: no key to check updates with"));
    return true;
  }
  // Always logs, shows the message only when ReportFailures is set, and yields false.
  const auto refuse = [this](const QString& reason) {
    OutputDebugString(QStringLiteral("TServicePackages.Check: ") + reason);
    if (ReportFailures)
      TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kUpdateNotVerified, msg::UpdateNotVerified());
    return false;
  };
  QString fileName;
  try {
    fileName = GetServicePackInfo(publicKey, ReportFailures);
  } catch (const EServicePackInfoUnavailable& e) {
    OutputDebugString(QStringLiteral("TServicePackages.Check: ") + e.Message());
    // Unlike a refusal, an unavailable file is shown even when ReportFailures is off.
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kPackageInfoFailed, msg::PackageInfoFailed());
    return false;
  } catch (const EServicePackRejected& e) {
    return refuse(e.Message());
  } catch (const EServicePackCheckCancelled&) {
    return false;
  }
  // An empty path means there was nothing to verify, such as a missing file on the host or no
  // connection for the signature.
  if (fileName.isEmpty()) return true;
  QString failure;
  const QString infoFile = TJovUpdateSettings::GetInstance().InfoFile;
  const AcceptedInformationFile kept = GetAcceptedInformationFile(infoFile);
  AcceptedInformationFile taken;
  try {
    // Cleared before parsing, and again on failure below, so a refused file leaves no packs
    // behind.
    Packs.clear();
    const XmlDocument document = XmlDocument::ParseFile(fileName);
    // Records what acceptance would store: the serial, the digest of the exact bytes, and whether
    // the root names a file.
    taken = {InformationFileSerial(document.Root()), FileSha256(fileName),
             document.Root().HasAttribute(QStringLiteral("file"))};
    failure = InformationFileRefusal(document.Root(), infoFile, taken.Sha256, kept);
    if (failure.isEmpty()) ParseNode(document.Root());
  } catch (const Exception& e) {
    failure = e.Message();
  }
  // The downloaded file and its folder go away whether the file was accepted or refused.
  RemoveServicePackInfo(fileName);
  if (!failure.isEmpty()) {
    Packs.clear();
    return refuse(failure);
  }
  // Once a file named itself, a file that names none is refused: the name stays bound.
  taken.Named = taken.Named || kept.Named;
  // Stored only after acceptance, so a refused file leaves the earlier record unchanged.
  SetAcceptedInformationFile(infoFile, taken);
  return true;
}

// An empty result means accept. For example, with serial 7 kept: serial 5 is refused, serial 7
// with another digest is refused, and serial 8 passes. With serial 0 kept and the new file's
// serial 0, the digests are never compared.
QString InformationFileRefusal(const XmlElement& root, const QString& infoFile, const QString& sha256,
                               const AcceptedInformationFile& kept) {
  // The signature binds the bytes, not the name they are served under: a genuine file of another
  // name would otherwise raise this name's serial and lock its own current file out.
  const QString named = root.Attribute(QStringLiteral("file"));
  if (root.HasAttribute(QStringLiteral("file")) && named != infoFile)
    return QStringLiteral("%1 was signed for %2, not for this name").arg(infoFile, named);
  if (!root.HasAttribute(QStringLiteral("file")) && kept.Named)
    return QStringLiteral(
               "%1 names no file on its root element <%2>, and a file naming itself was "
               "accepted before")
        .arg(infoFile, root.Name());
  const qint64 serial = InformationFileSerial(root);
  // The signature binds the bytes, not their age: an older file would offer older packs again.
  if (serial < kept.Serial) {
    if (!root.HasAttribute(QStringLiteral("serial")))
      return QStringLiteral(
                 "%1 has no serial on its root element <%2> (a serial anywhere else counts "
                 "for nothing), and serial %3 was accepted before")
          .arg(infoFile, root.Name())
          .arg(kept.Serial);
    return QStringLiteral("%1 has serial %2, older than the %3 accepted before")
        .arg(infoFile)
        .arg(serial)
        .arg(kept.Serial);
  }
  // Two files signed in the same second carry one serial: the one accepted first stays.
  if (serial > 0 && serial == kept.Serial && !kept.Sha256.isEmpty() && sha256 != kept.Sha256)
    return QStringLiteral("%1 has serial %2 like the file accepted before, but other bytes")
        .arg(infoFile)
        .arg(serial);
  return {};
}

// A missing serial counts as 0, so it can never pass a kept serial above 0.
qint64 InformationFileSerial(const XmlElement& root) {
  if (!root.HasAttribute(QStringLiteral("serial"))) return 0;
  // Any value from 0 up to qint64's maximum is allowed; a negative or non-numeric value throws.
  return ParseDecimal(root.Attribute(QStringLiteral("serial")), QStringLiteral("serial"), 0, INT64_MAX);
}

// Walks depth first, each element before its children. A servicepack is kept only if Id, as set by
// the last application element read, equals AppId, so packs nested inside an application see its
// id.
void TServicePackages::ParseNode(const XmlElement& element) {
  if (element.IsNull()) return;
  if (element.Name() == QLatin1String("application")) {
    ReadApplication(element);
  } else if (element.Name() == QLatin1String("servicepack")) {
    if (Id == TJovUpdateSettings::GetInstance().AppId) Packs.push_back(ParseServicePack(element));
  }
  for (const XmlElement& child : element.Children()) ParseNode(child);
}

void TServicePackages::ReadApplication(const XmlElement& element) {
  // A missing attribute reads as empty text.
  const auto read = [&](const char* name) { return element.Attribute(QString::fromLatin1(name)); };
  Id = read("id");
  CurrentReleaseInternalVersion = read("current-release-internal-version");
  CurrentReleaseVisualVersion = read("current-release-visual-version");
  HighestInternalVersionForShowing = read("highest-internal-version-for-showing");
  CurrentReleaseApplicationName = read("current-release-application-name");
  CurrentReleaseApplicationFileAddress = read("current-release-application-file-address");
  CurrentReleaseApplicationSupportPageAddress = read("current-release-application-support-page-address");
  NewYearVisualVersion = read("new-year-visual-version");
  NewYearApplicationFileAddress = read("new-year-application-file-address");
  NewYearApplicationInstalledRegistryValue = read("new-year-application-installed-registry-value");
}

// Returns the path of the verified file inside its own temp folder, or empty text when there is
// nothing to check. That covers a non-done answer that is not reported, a non-XML answer when not
// reporting, or no connection for the signature.
QString GetServicePackInfo(const QString& publicKeyBase64, bool reportFailures) {
  const TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  // A folder of its own: nobody else's file can stand at the name, and two checks never meet.
  const QString folder = CreateTempFolder();
  if (folder.isEmpty())
    throw EOSError(QStringLiteral("Cannot create a temp folder for the update information"));
  TempFolderGuard guard(folder);
  // One deadline is shared by both transfers, so the signature gets only the time the file left.
  const qint64 deadline = InfoFileDeadlineMs();
  QElapsedTimer elapsed;
  elapsed.start();
  const QString address = settings.GetHost() + settings.GetPath() + settings.InfoFile;
  // One transfer; its result code, with the host's HTTP status and the reason of a failure.
  struct Fetched {
    int code;
    int status;
    QString error;
  };
  const auto fetch = [&](const QString& url, const QString& local, qint64 maxBytes) {
    TJovHttp http;
    http.LocalFilePath = local;
    http.SetUrl(url);
    http.MaxBytes = maxBytes;
    // The remaining time, at least 1 ms. With a 30000 ms deadline and 29990 ms elapsed, the
    // signature gets 10 ms; once the deadline is past it gets 1 ms.
    http.DeadlineMs = std::max<qint64>(deadline - elapsed.elapsed(), 1);
    http.OnSlow = [](TJovHttp& h) { return UpdateUi().ShowCheckProgress(h); };
    const int code = http.Download();
    return Fetched{code, http.HttpStatus(), http.ErrorText()};
  };
  const QString local = folder + QStringLiteral("spinfo");
  const Fetched info = fetch(address, local, MaxInfoFileBytes());
  if (info.code == kHttpAborted) throw EServicePackCheckCancelled(address);
  // A transport failure always throws. An HTTP error status throws only when failures are reported
  // and it is not 404, so a file missing on the host ends silently.
  if (info.code == kHttpFailed || (reportFailures && info.code == kHttpErrorStatus && info.status != 404))
    throw EServicePackInfoUnavailable(QStringLiteral("%1: %2").arg(
        address, info.error.isEmpty() ? QStringLiteral("HTTP status %1").arg(info.status) : info.error));
  if (info.code != kHttpDone) return {};
  // A proxy or error page served with a success status is not XML and is treated like a missing
  // file unless failures are reported.
  if (!IsXmlFile(local)) {
    if (reportFailures) throw EServicePackInfoUnavailable(QStringLiteral("%1 is no XML file").arg(address));
    return {};
  }
  // The signature has 64 bytes; a proxy's challenge page before them has a bound of its own.
  const Fetched signature =
      fetch(address + QStringLiteral(".sig"), local + QStringLiteral(".sig"), kMaxSignatureAnswerBytes);
  if (signature.code == kHttpFailed)
    throw EServicePackInfoUnavailable(QStringLiteral("%1.sig: %2").arg(address, signature.error));
  if (signature.code == kHttpAborted) throw EServicePackCheckCancelled(address);
  if (signature.code == kHttpNotConnected) return {};
  // Any other answer, error statuses included, means the file came without a signature.
  if (signature.code != kHttpDone)
    throw EServicePackRejected(QStringLiteral("%1 is not signed (HTTP status %2 for its signature)")
                                   .arg(address)
                                   .arg(signature.status));
  VerifySignedFile(local, local + QStringLiteral(".sig"), publicKeyBase64);
  // The caller removes the folder with the file.
  guard.Release();
  return local;
}

void RemoveServicePackInfo(const QString& fileName) {
  // Removes the whole parent folder, which GetServicePackInfo made for this file alone.
  if (!fileName.isEmpty()) QDir(QFileInfo(fileName).absolutePath()).removeRecursively();
}

bool IsXmlFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Only the exact opening bytes count, so a byte-order mark or leading blank fails.
  return file.read(13) == "<?xml version";
}

std::unique_ptr<TServicePack> ParseServicePack(const XmlElement& element) {
  auto pack = std::make_unique<TServicePack>();
  pack->Id = ParseInteger(element, QStringLiteral("id"));
  pack->Size = ParseInteger(element, QStringLiteral("size"));
  pack->ReleaseVersion = element.Attribute(QStringLiteral("release-version"));
  pack->ExternalDescription = element.Attribute(QStringLiteral("external-description"));
  pack->InternalDescription = element.Attribute(QStringLiteral("internal-description"));
  // Every category other than ucCritical, a missing one included, counts as recommended.
  pack->Recommended = element.Attribute(QStringLiteral("category")) != QLatin1String("ucCritical");
  pack->Sha256 = element.Attribute(QStringLiteral("sha256"));
  pack->Signature = element.Attribute(QStringLiteral("signature"));
  for (const XmlElement& child : element.Children()) {
    // When several location elements carry a url, the last one wins.
    if (child.Name() == QLatin1String("servicepack-files"))
      ParseFiles(child, *pack);
    else if (child.Name() == QLatin1String("location") && child.HasAttribute(QStringLiteral("url")))
      pack->Location = child.Attribute(QStringLiteral("url"));
  }
  pack->RemoteFileName = pack->Location.mid(pack->Location.lastIndexOf(u'/') + 1);
  // A pack without a location skips the name check.
  if (!pack->Location.isEmpty() && !IsPlainFileName(pack->RemoteFileName))
    throw EConvertError(QStringLiteral("'%1' is not a file name for a service pack").arg(pack->Location));
  // A .zip ending, in any case, is checked before .upd anywhere in the name, so "sp8.update.zip"
  // is a zip. Any other name leaves Kind unset here.
  if (pack->RemoteFileName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
    pack->Kind = ServicePackKind::Zip;
  else if (pack->RemoteFileName.contains(QLatin1String(".upd")))
    pack->Kind = ServicePackKind::Patch;
  return pack;
}

QString TServicePack::LocalFileName() const {
  // For example, id 4 gives "sp4.zip" for a zip, "sp4.upd" for a patch and plain "sp4" otherwise.
  const QString extension = Kind == ServicePackKind::Zip     ? QStringLiteral(".zip")
                            : Kind == ServicePackKind::Patch ? QStringLiteral(".upd")
                                                             : QString();
  return QStringLiteral("sp%1").arg(Id) + extension;
}

VersionNumbers ParseVersionText(const QString& text) {
  VersionNumbers numbers{};
  QStringList parts = text.split(u'.');
  // One trailing dot is dropped, so "1.4." reads as 1.4.0.0. Empty text still leaves one empty
  // part, which throws.
  if (parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
  // Parts beyond the fourth are ignored, and an empty inner part, as in "1..4", throws.
  for (int i = 0; i < 4 && i < parts.size(); ++i)
    numbers[static_cast<size_t>(i)] =
        static_cast<quint32>(ParseDecimal(parts[i], QStringLiteral("version"), 0, UINT32_MAX));
  return numbers;
}

QString VersionNumbersToText(const VersionNumbers& n) {
  return QStringLiteral("%1.%2.%3.%4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]);
}

VersionNumbers GetFileVersionNumbers(const QString& path) {
  const auto record = versioninfo::ReadVersionRecord(path);
  // A file without a version record reads as 0.0.0.0.
  if (!record) return {};
  // Splits each 32-bit half into 16-bit fields, so a high part of 0x00010004 gives 1.4.
  return {record->fileVersionMS >> 16, record->fileVersionMS & 0xFFFF, record->fileVersionLS >> 16,
          record->fileVersionLS & 0xFFFF};
}

quint32 GetFileCrc32(const QString& path) {
  QFile file(path);
  // An unreadable file yields 0, the same value an empty file gives.
  if (!file.open(QIODevice::ReadOnly)) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  char block[2048];
  qint64 n = 0;
  while ((n = file.read(block, sizeof block)) > 0)
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block), static_cast<uInt>(n));
  return static_cast<quint32>(crc);
}

bool HasControlCharacter(const QString& text) {
  // Category Cc covers CR, LF, tab and NUL, any of which could split or corrupt an updater line.
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool IsUpdaterCommandLine(const QString& text) {
  // The updater trims its lines, so " [patch]" would read as a section.
  return !text.isEmpty() && text.trimmed() == text && !text.startsWith(u'[') && !HasControlCharacter(text);
}

bool IsPlainFileName(const QString& name) {
  // Refuses "." and "..", and any slash or backslash, so the name cannot leave its folder.
  return IsUpdaterCommandLine(name) && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(u'/') && !name.contains(u'\\');
}

bool IsPlainRelativeName(const QString& name) {
  // Only forward slashes may separate parts, and no part may be empty, "." or "..". "bin/a.so"
  // passes, while "bin//a.so" and "a/../b" are refused.
  if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(u':') ||
      name.contains(QChar(0)))
    return false;
  for (const QString& part : name.split(u'/'))
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
  return true;
}

// A null list needs nothing. Otherwise the first missing file, standard version judged higher than
// the installed file's, or CRC mismatch returns true.
bool ServicePackNeedsUpdate(const TFileVersionList* files) {
  if (!files) return false;
  const QString folder = TJovUpdateSettings::GetInstance().ExeFolder;
  for (const TFileVersionListItem& item : *files) {
    const QString path = folder + item.FileName;
    if (!QFileInfo::exists(path)) return true;
    // A listed file with no version record compares against 0.0.0.0.
    if (item.VersionType == VersionKind::vStd) {
      if (VersionIsHigher(VersionNumbersToText(item.Version),
                          VersionNumbersToText(GetFileVersionNumbers(path))))
        return true;
    } else if (item.Version[0] != GetFileCrc32(path)) {
      return true;
    }
  }
  return false;
}

QStringList GetServicePackFileNames(const TServicePack& pack) {
  QStringList names;
  // A pack without file entries gives an empty list.
  if (pack.Files)
    for (const TFileVersionListItem& item : *pack.Files) names << item.FileName;
  return names;
}

}  // namespace jov
