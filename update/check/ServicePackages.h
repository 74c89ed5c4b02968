#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Exception.h"
#include "update/common/UpdateSettings.h"

namespace jov {

class XmlElement;

// An update that is not the publisher's: an information file without a valid signature, a pack
// whose digest, signature, name or content is wrong. The message says why.
JOV_DECLARE_EXCEPTION(EServicePackRejected, Exception);
// The information file could not be fetched (the host cannot be reached, or it sends too much or
// too slowly). The message says why.
JOV_DECLARE_EXCEPTION(EServicePackInfoUnavailable, Exception);
// The user stopped the transfer of the information file.
JOV_DECLARE_EXCEPTION(EServicePackCheckCancelled, Exception);

// Major, minor, release, build.
using VersionNumbers = std::array<quint32, 4>;

enum class VersionKind : uint8_t { vStd = 0, vCrc = 1 };

// One program file a pack replaces, with the version (vStd) or CRC-32 (vCrc) it brings.
class TFileVersionListItem {
 public:
  // Relative to the program folder; never absolute and never leaving it.
  QString FileName;
  QString FileDateTime;
  VersionKind VersionType = VersionKind::vStd;
  // For vCrc the first number holds the CRC-32.
  VersionNumbers Version{};
};

using TFileVersionList = std::vector<TFileVersionListItem>;

// What the updater is given a pack as: its items replace program files, or the file is a patch.
enum class ServicePackKind : uint8_t { Zip, Patch, Other };

class TServicePack {
 public:
  // The name the pack is saved under, from its id and kind: nothing from the network reaches the
  // updater's command file.
  QString LocalFileName() const;

  int Id = 0;
  QString ReleaseVersion;
  QString ExternalDescription;
  QString InternalDescription;
  // False for a critical pack.
  bool Recommended = true;
  // Absent when the pack lists no file.
  std::unique_ptr<TFileVersionList> Files;
  QString Location;
  // The last part of Location: the pack's name on the update server, a plain file name or empty.
  QString RemoteFileName;
  // From RemoteFileName: ".zip" at its end, else ".upd" in it makes a patch.
  ServicePackKind Kind = ServicePackKind::Other;
  // Kilobytes, as shown to the user.
  int Size = 0;
  // The pack file's SHA-256 (hex) and the Ed25519 signature of its bytes (base64), as published.
  QString Sha256;
  QString Signature;
};

// The content of one information file.
class TServicePackages {
 public:
  // Asks first when Ask (false when the user declines), fetches, checks and parses the information
  // file. Without a public key nothing is fetched and the offer stays empty; so it does when the
  // host has no file for this version. False when the user stops the transfer (no message), when the file
  // cannot be fetched (message 2411), is not signed with the publisher's key or does not parse (message 2414
  // with ReportFailures, else only the debug log). With ReportFailures, a host that answers with another
  // error or with something else than XML is told with message 2411 too.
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

// Fetches the information file and its detached signature ("<name>.sig") into a new private folder
// and checks the signature before anything reads the file. The file's path, or empty when the host
// has none for this version (or, unless reportFailures, answers with another error or no XML) or
// the Internet may not be used. A transfer that takes a while shows the check's progress window;
// its Cancel raises EServicePackCheckCancelled. Both transfers together get the information file's size cap
// and deadline. Raises EServicePackInfoUnavailable when it cannot be fetched, EServicePackRejected when it is
// not signed with publicKeyBase64. The folder is the caller's to remove (RemoveServicePackInfo).
QString GetServicePackInfo(const QString& publicKeyBase64, bool reportFailures = false);
void RemoveServicePackInfo(const QString& fileName);

// The serial the publisher raises with each information file: the root element's "serial", a whole
// number from 0. A file without one is serial 0, accepted only while no higher one was (so a
// publisher who starts numbering never goes back). Raises EConvertError for any other text.
qint64 InformationFileSerial(const XmlElement& root);

// Why an information file that the signature let through is not taken, empty when it is. Its root
// names the file it was signed for (attribute "file"): another name is refused, and so is a file
// that names none once one naming itself was accepted under this name. A serial below the kept one
// is refused, and so is an equal one for other bytes (sha256, hex, against the kept digest). Raises
// EConvertError for a serial that is no whole number.
QString InformationFileRefusal(const XmlElement& root, const QString& infoFile, const QString& sha256,
                               const AcceptedInformationFile& kept);

// Whether the file's first line begins with "<?xml version".
bool IsXmlFile(const QString& path);

// One "servicepack" element; raises EConvertError for a required number that is missing or wrong,
// and for a file name that would leave the program folder.
std::unique_ptr<TServicePack> ParseServicePack(const XmlElement& element);

// "1.2.3.4" into numbers; missing parts 0, parts after the fourth ignored. Raises EConvertError.
VersionNumbers ParseVersionText(const QString& text);
QString VersionNumbersToText(const VersionNumbers& numbers);

// The file version stamped into a program or library; 0.0.0.0 without one.
VersionNumbers GetFileVersionNumbers(const QString& path);
// The file's CRC-32 (zlib's); 0 when it does not exist.
quint32 GetFileCrc32(const QString& path);

// Whether the text holds a control character (a line break, say).
bool HasControlCharacter(const QString& text);

// Whether the text stays one line of the updater's command file as it is: not empty, no control
// character, no leading or trailing blank, no leading "[" (a section header there).
bool IsUpdaterCommandLine(const QString& text);

// Whether a file name from the network can be used as one file in a folder of ours and as one line
// of the updater's command file: such a line, and no folder part, "." or "..".
bool IsPlainFileName(const QString& name);

// Whether a relative name from the network stays inside the folder it is joined to: no absolute
// name, drive, backslash, empty, "." or ".." part.
bool IsPlainRelativeName(const QString& name);

// True when a listed file is missing from the program folder or older than the pack's.
bool ServicePackNeedsUpdate(const TFileVersionList* files);

// The pack's file names in list order.
QStringList GetServicePackFileNames(const TServicePack& pack);

}  // namespace jov
