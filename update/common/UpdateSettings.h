#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>

namespace jov {

// Asked before the chosen packs are downloaded; false stops the update.
using TBeforeInstallEvent = std::function<bool()>;

// What every part of the online updates reads: the installed release, the application whose packs
// apply, the program and its folder, the update server. One per process, filled by the entry points.
class TJovUpdateSettings {
 public:
  static TJovUpdateSettings& GetInstance();
  // Frees the instance, as at program end (tests start afresh with it).
  static void Finalize();

  // The setting "Update"/"Host", DefaultHost when missing.
  QString GetHost() const;
  // The setting "Update"/"Path", DefaultPath when missing.
  QString GetPath() const;

  QString UpdateName;
  QString CurrentVersion;
  QString AppId;
  QString Title;
  QString InfoFile;
  QString DefaultHost;
  QString DefaultPath;
  // The program the updater starts again, without folder.
  QString ExeName;
  // The program's folder with a trailing "/".
  QString ExeFolder;
  // Raw error texts of downloads and backups are shown.
  bool Debug = false;
  QString UpdaterParameter;
  TBeforeInstallEvent OnBeforeInstall;

 private:
  TJovUpdateSettings();
};

// The "Update" section of the program settings.
bool IsUpdateEnabled();
bool GetShowUpdates();
void SetShowUpdates(bool value);
// "Last check" as a day number; yesterday when never checked.
int GetLastCheck();
void SetLastCheck(int day);
bool GetNewYearApplicationMessageShown();
void SetNewYearApplicationMessageShown(bool value);

// The highest serial of an information file of this name that a check accepted ("Update"/"Serial "
// + name); 0 when none was. An older signed file must never undo a newer one.
qint64 GetAcceptedSerial(const QString& infoFile);
void SetAcceptedSerial(const QString& infoFile, qint64 serial);

// What a check last accepted for an information file of this name: its serial ("Serial " + name),
// the SHA-256 of its bytes in hex ("Digest " + name; empty when a program that kept no digest
// accepted it) and whether it named the file it was signed for ("Named " + name).
struct AcceptedInformationFile {
  qint64 Serial = 0;
  QString Sha256;
  bool Named = false;
};
AcceptedInformationFile GetAcceptedInformationFile(const QString& infoFile);
void SetAcceptedInformationFile(const QString& infoFile, const AcceptedInformationFile& accepted);

// Whole days since 30 December 1899, the day count the stored "Last check" uses.
int DayNumber(const QDate& date);
int TodayDayNumber();

// Seconds a transfer may go without progress before it fails: "Update"/"TransferTimeout", 30 by
// default. Without the settings store the default.
int TransferTimeoutSeconds();

// The information file may have at most "Update"/"MaxInfoFileSize" kilobytes (1024 by default) and
// must arrive within "Update"/"InfoFileTimeout" seconds (30 by default).
qint64 MaxInfoFileBytes();
qint64 InfoFileDeadlineMs();

// A pack may be its declared size (kilobytes) plus a quarter and 1 MB more. It must arrive at 4 KB a
// second on average, counted from its declared size and a quarter, 30 seconds more allowed: a small
// pack's deadline is not stretched by the cap's margin.
qint64 MaxPackBytes(int declaredKilobytes);
qint64 PackDeadlineMs(int declaredKilobytes);

// Path is a key below the current user's root and a value name, joined by "\": whether that value
// exists. False for an empty path, one without "\", or a key that cannot be opened.
bool RegistryValueExists(const QString& path);
bool IsNewYearApplicationInstalled(const QString& path);

// Version texts of the updates are ordered by their numbers (1.10 above 1.9, 1.5 equal to 1.5.0.0).
bool VersionIsHigher(const QString& a, const QString& b);
bool VersionIsHigherOrEqual(const QString& a, const QString& b);

}  // namespace jov
