/*
 * Fetches the update information file over HTTP into a private temp folder, parses it into
 * TServicePackages and decides whether a pack's listed files are newer than the installed ones.
 * Check drives the path: GetServicePackInfo downloads the file, ParseNode walks the tree,
 * ParseServicePack and ParseFiles build each pack, and RemoveServicePackInfo deletes the folder.
 * Every number read from the file goes through ParseDecimal, and every file name must pass
 * IsPlainRelativeName before it is kept.
 */
#include "update/src/ServicePackages.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/debuglog/DebugLog.h"
#include "platform/files/TempFileGuard.h"
#include "platform/versioninfo/VersionRecord.h"
#include "platform/xml/Xml.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/TempFiles.h"
#include "update/src/HttpDownload.h"
#include "update/src/UpdateFolders.h"
#include "update/src/UpdateSettings.h"

namespace jov {
namespace {

// A whole decimal integer in the signed 32-bit range, as the file format requires.
qint64 ParseDecimal(const QString& text, const QString& what, qint64 low, qint64 high) {
  bool ok = false;
  // Empty or non-digit text fails here, so a missing attribute raises instead of reading as 0.
  const qint64 value = text.toLongLong(&ok, 10);
  // The trimmed comparison rejects " 5" and "5 ", whatever the conversion itself accepts;
  // "3000000000" fails the range check for a signed 32-bit field.
  if (!ok || text.trimmed() != text || value < low || value > high)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value for %2").arg(text, what));
  return value;
}

int ParseInteger(const XmlElement& element, const QString& name) {
  return static_cast<int>(ParseDecimal(element.Attribute(name), name, INT32_MIN, INT32_MAX));
}

void ParseFiles(const XmlElement& container, TServicePack& pack) {
  for (const XmlElement& file : container.Children(QStringLiteral("servicepack-file"))) {
    // An element without attributes is skipped rather than read as an empty entry.
    if (!file.HasAttributes()) continue;
    TFileVersionListItem item;
    item.FileName = file.Attribute(QStringLiteral("filename"));
    if (!IsPlainRelativeName(item.FileName))
      throw EConvertError(
          QStringLiteral("'%1' is not a file name inside the program folder").arg(item.FileName));
    // Any version-type other than exactly "vCrc", including a missing one, counts as vStd.
    item.VersionType = file.Attribute(QStringLiteral("version-type")) == QLatin1String("vCrc")
                           ? TVersionType::vCrc
                           : TVersionType::vStd;
    const QString version = file.Attribute(QStringLiteral("version"));
    if (item.VersionType == TVersionType::vCrc)
      item.Version[0] =
          static_cast<quint32>(ParseDecimal(version, QStringLiteral("version"), INT32_MIN, INT32_MAX));
    else
      item.Version = ParseVersionText(version);
    item.FileDateTime = file.Attribute(QStringLiteral("file-date-time"));
    // The list is made only when the first file arrives, so a pack without files keeps Files null.
    if (!pack.Files) pack.Files = std::make_unique<TFileVersionList>();
    pack.Files->push_back(std::move(item));
  }
}

}  // namespace

bool TServicePackages::Check(bool ask) {
  const TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  if (ask && TJOVMessages::AskMsg(msg::kCheckForUpdates, msg::CheckForUpdates(settings.Title),
                                  TJOVAskKind::YesNo, msg::CheckForUpdatesDetails()) != TJOVAskResult::Yes)
    return false;
  const QString fileName = GetServicePackInfo(ReportFailures);
  // Nothing was fetched; Packs is cleared only after this point, so an earlier list stays in
  // place.
  if (fileName.isEmpty()) return true;
  bool result = true;
  try {
    Packs.clear();
    const XmlDocument document = XmlDocument::ParseFile(fileName);
    ParseNode(document.Root());
  } catch (const Exception& e) {
    OutputDebugString(QStringLiteral("TServicePackages.Check: ") + e.Message());
    result = false;
  }
  // Runs after both success and a parse failure, so the downloaded file and its folder never
  // outlive the check.
  RemoveServicePackInfo(fileName);
  if (!result && ReportFailures)
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kPackageInfoFailed, msg::PackageInfoFailed());
  return result;
}

void TServicePackages::ParseNode(const XmlElement& element) {
  if (element.IsNull()) return;
  if (element.Name() == QLatin1String("application")) {
    ReadApplication(element);
  } else if (element.Name() == QLatin1String("servicepack")) {
    // Id comes from an "application" element met earlier in this pre-order walk, so only packs
    // after a matching application element are kept.
    if (Id == TJovUpdateSettings::GetInstance().AppId) Packs.push_back(ParseServicePack(element));
  }
  for (const XmlElement& child : element.Children()) ParseNode(child);
}

void TServicePackages::ReadApplication(const XmlElement& element) {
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

QString GetServicePackInfo(bool reportFailures) {
  const TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  // A folder of its own: nobody else's file can stand at the name, and two checks never meet.
  const QString folder = CreateTempFolder();
  if (folder.isEmpty())
    throw EOSError(QStringLiteral("Cannot create a temp folder for the update information"));
  const QString local = folder + QStringLiteral("spinfo");
  bool failed = false;
  {
    // Removes the folder on every exit from this block, including an exception from the download.
    TempFolderGuard guard(folder);
    TJovHttp http;
    http.LocalFilePath = local;
    http.SetUrl(settings.GetHost() + settings.GetPath() + settings.InfoFile);
    const int code = http.Download();
    // Only a failed connection counts as a failure without reportFailures.
    failed = code == kHttpFailed;
    if (code == kHttpDone) {
      if (IsXmlFile(local)) {
        // The caller removes the folder with the file.
        guard.Release();
        return local;
      }
      // A file that arrived but does not look like XML is reported only with reportFailures.
      failed = reportFailures;
    } else if (code == kHttpErrorStatus) {
      // 404: no information for this version, which is no failure.
      failed = reportFailures && http.HttpStatus() != 404;
    }
  }
  // The message comes after the guard's block, so the folder is already gone when it shows.
  if (failed)
    TJOVMessages::ShowMsg(TJOVMessageKind::Error, msg::kPackageInfoFailed, msg::PackageInfoFailed());
  return {};
}

void RemoveServicePackInfo(const QString& fileName) {
  // The whole parent folder is removed, so the name must come from GetServicePackInfo, whose file
  // sits alone in its own folder.
  if (!fileName.isEmpty()) QDir(QFileInfo(fileName).absolutePath()).removeRecursively();
}

bool IsXmlFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The first 13 bytes must match exactly; a byte order mark or leading whitespace makes the file
  // count as not XML.
  return file.read(13) == "<?xml version";
}

std::unique_ptr<TServicePack> ParseServicePack(const XmlElement& element) {
  auto pack = std::make_unique<TServicePack>();
  pack->Id = ParseInteger(element, QStringLiteral("id"));
  pack->Size = ParseInteger(element, QStringLiteral("size"));
  pack->ReleaseVersion = element.Attribute(QStringLiteral("release-version"));
  pack->ExternalDescription = element.Attribute(QStringLiteral("external-description"));
  pack->InternalDescription = element.Attribute(QStringLiteral("internal-description"));
  // Every category other than "ucCritical", a missing one included, makes the pack recommended.
  pack->Recommended = element.Attribute(QStringLiteral("category")) != QLatin1String("ucCritical");
  pack->Sha256 = element.Attribute(QStringLiteral("sha256"));
  pack->Signature = element.Attribute(QStringLiteral("signature"));
  for (const XmlElement& child : element.Children()) {
    if (child.Name() == QLatin1String("servicepack-files"))
      ParseFiles(child, *pack);
    else if (child.Name() == QLatin1String("location") && child.HasAttribute(QStringLiteral("url")))
      pack->Location = child.Attribute(QStringLiteral("url"));
  }
  return pack;
}

TVersionNumbers ParseVersionText(const QString& text) {
  TVersionNumbers numbers{};
  QStringList parts = text.split(u'.');
  if (parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
  for (int i = 0; i < 4 && i < parts.size(); ++i)
    numbers[static_cast<size_t>(i)] =
        static_cast<quint32>(ParseDecimal(parts[i], QStringLiteral("version"), 0, UINT32_MAX));
  return numbers;
}

QString VersionNumbersToText(const TVersionNumbers& n) {
  return QStringLiteral("%1.%2.%3.%4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]);
}

TVersionNumbers GetFileVersionNumbers(const QString& path) {
  const auto record = versioninfo::ReadVersionRecord(path);
  if (!record) return {};
  // The high half of each 32-bit word is the first number of the pair: MS 0x00020005 gives 2.5.
  return {record->fileVersionMS >> 16, record->fileVersionMS & 0xFFFF, record->fileVersionLS >> 16,
          record->fileVersionLS & 0xFFFF};
}

quint32 GetFileCrc32(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  char block[2048];
  qint64 n = 0;
  // The loop ends at end of file and on a read error (-1), returning the CRC of what was read so
  // far.
  while ((n = file.read(block, sizeof block)) > 0)
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block), static_cast<uInt>(n));
  return static_cast<quint32>(crc);
}

bool IsPlainRelativeName(const QString& name) {
  if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\') || name.contains(u':') ||
      name.contains(QChar(0)))
    return false;
  // Splitting on "/" catches "a//b", "a/" and "a/../b" through an empty, "." or ".." part.
  for (const QString& part : name.split(u'/'))
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
  return true;
}

bool ServicePackNeedsUpdate(const TFileVersionList* files) {
  if (!files) return false;
  const QString folder = TJovUpdateSettings::GetInstance().ExeFolder;
  for (const TFileVersionListItem& item : *files) {
    const QString path = folder + item.FileName;
    // A missing file always needs the pack, whatever its version type.
    if (!QFileInfo::exists(path)) return true;
    if (item.VersionType == TVersionType::vStd) {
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
  if (pack.Files)
    for (const TFileVersionListItem& item : *pack.Files) names << item.FileName;
  return names;
}

}  // namespace jov
