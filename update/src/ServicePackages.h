#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Exception.h"

namespace jov {

class XmlElement;

// Major, minor, release, build.
using TVersionNumbers = std::array<quint32, 4>;

enum class TVersionType : uint8_t { vStd = 0, vCrc = 1 };

// One program file a pack replaces, with the version (vStd) or CRC-32 (vCrc) it brings.
class TFileVersionListItem {
 public:
  // Relative to the program folder; never absolute and never leaving it.
  QString FileName;
  QString FileDateTime;
  TVersionType VersionType = TVersionType::vStd;
  // For vCrc the first number holds the CRC-32.
  TVersionNumbers Version{};
};

using TFileVersionList = std::vector<TFileVersionListItem>;

class TServicePack {
 public:
  int Id = 0;
  QString ReleaseVersion;
  QString ExternalDescription;
  QString InternalDescription;
  // False for a critical pack.
  bool Recommended = true;
  // Absent when the pack lists no file.
  std::unique_ptr<TFileVersionList> Files;
  QString Location;
  // Kilobytes, as shown to the user.
  int Size = 0;
  // The pack file's SHA-256 (hex) and the Ed25519 signature of its bytes (base64), as published.
  QString Sha256;
  QString Signature;
};

// The content of one information file.
class TServicePackages {
 public:
  // Asks first when Ask (false when the user declines), fetches and parses the information file.
  // A file that cannot be fetched leaves an empty offer and answers true; one that does not parse
  // answers false. With ReportFailures, every failure that leaves the offer empty is told with
  // message 2411, not only a failed connection.
  [[nodiscard]] bool Check(bool ask);

  int Count() const { return static_cast<int>(Packs.size()); }
  TServicePack& Pack(int index) const { return *Packs.at(static_cast<size_t>(index)); }

  bool ReportFailures = false;
  std::vector<std::unique_ptr<TServicePack>> Packs;
  QString Id;
  QString CurrentReleaseInternalVersion;
  QString CurrentReleaseVisualVersion;
  QString HighestInternalVersionForShowing;
  QString CurrentReleaseApplicationName;
  QString CurrentReleaseApplicationFileAddress;
  QString CurrentReleaseApplicationSupportPageAddress;
  QString NewYearVisualVersion;
  QString NewYearApplicationFileAddress;
  QString NewYearApplicationInstalledRegistryValue;

  // Reads the elements of an information file (already parsed) into this object.
  void ParseNode(const XmlElement& element);

 private:
  void ReadApplication(const XmlElement& element);
};

// Fetches the information file into a new private folder; the file's path, or empty when there is
// none (message 2411 after a failed connection, or after any failure with reportFailures). The
// folder is the caller's to remove (RemoveServicePackInfo).
QString GetServicePackInfo(bool reportFailures = false);
void RemoveServicePackInfo(const QString& fileName);

// Whether the file's first line begins with "<?xml version".
bool IsXmlFile(const QString& path);

// One "servicepack" element; raises EConvertError for a required number that is missing or wrong,
// and for a file name that would leave the program folder.
std::unique_ptr<TServicePack> ParseServicePack(const XmlElement& element);

// "1.2.3.4" into numbers; missing parts 0, parts after the fourth ignored. Raises EConvertError.
TVersionNumbers ParseVersionText(const QString& text);
QString VersionNumbersToText(const TVersionNumbers& numbers);

// The file version stamped into a program or library; 0.0.0.0 without one.
TVersionNumbers GetFileVersionNumbers(const QString& path);
// The file's CRC-32 (zlib's); 0 when it does not exist.
quint32 GetFileCrc32(const QString& path);

// Whether a relative name from the network stays inside the folder it is joined to: no absolute
// name, drive, backslash, empty, "." or ".." part.
bool IsPlainRelativeName(const QString& name);

// True when a listed file is missing from the program folder or older than the pack's.
bool ServicePackNeedsUpdate(const TFileVersionList* files);

// The pack's file names in list order.
QStringList GetServicePackFileNames(const TServicePack& pack);

}  // namespace jov
