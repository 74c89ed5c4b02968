/*
 * Reads and writes the "Update" section of the program settings and holds the process-wide
 * TJovUpdateSettings, which GetInstance creates on first use and Finalize drops. Transfer limits
 * are derived from settings that fall back to defaults, and a pack's cap and deadline are derived
 * from its declared size. Registry probes and version comparisons are thin wrappers around shared
 * helpers.
 */
#include "update/common/UpdateSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

#include "platform/clock/Clock.h"
#include "platform/files/ExecutableFile.h"
#include "platform/registry/Registry.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/ResourceStrings.h"
#include "shared/framework/VersionOrder.h"

namespace jov {
namespace {

const QString kSection = QStringLiteral("Update");

// A function-local static, so the instance exists only after the first GetInstance. Finalize can
// free it, and a later GetInstance then builds a new one.
std::unique_ptr<TJovUpdateSettings>& Instance() {
  static std::unique_ptr<TJovUpdateSettings> instance;
  return instance;
}

}  // namespace

// CurrentVersion, AppId, InfoFile, DefaultHost and DefaultPath start empty here. GetHost and
// GetPath fall back to DefaultHost and DefaultPath as they stand at the time of reading.
TJovUpdateSettings::TJovUpdateSettings() {
  UpdateName = ResStr("SUpdateName", "Tessdal_Uppdatering");
  Title = QCoreApplication::applicationName();
  const QFileInfo program(ExecutableFile());
  ExeName = program.fileName();
  ExeFolder = TJOVGlobal::GetInstance().ApplicationFolder();
  Debug = TJOVGlobal::GetInstance().DebugMode();
}

TJovUpdateSettings& TJovUpdateSettings::GetInstance() {
  auto& instance = Instance();
  if (!instance) instance.reset(new TJovUpdateSettings());
  return *instance;
}

void TJovUpdateSettings::Finalize() { Instance().reset(); }

QString TJovUpdateSettings::GetHost() const {
  return TJOVSettings::GetInstance().ReadString(kSection, QStringLiteral("Host"), DefaultHost);
}

QString TJovUpdateSettings::GetPath() const {
  return TJOVSettings::GetInstance().ReadString(kSection, QStringLiteral("Path"), DefaultPath);
}

bool IsUpdateEnabled() {
  return TJOVSettings::GetInstance().ReadBool(kSection, QStringLiteral("Enabled"), true);
}

bool GetShowUpdates() {
  return TJOVSettings::GetInstance().ReadBool(kSection, QStringLiteral("Show updates"), true);
}

void SetShowUpdates(bool value) {
  TJOVSettings::GetInstance().WriteBool(kSection, QStringLiteral("Show updates"), value);
}

int GetLastCheck() {
  // TodayDayNumber() - 1 is yesterday's day number.
  return TJOVSettings::GetInstance().ReadInteger(kSection, QStringLiteral("Last check"),
                                                 TodayDayNumber() - 1);
}

void SetLastCheck(int day) {
  TJOVSettings::GetInstance().WriteInteger(kSection, QStringLiteral("Last check"), day);
}

bool GetNewYearApplicationMessageShown() {
  // Stored per application through ReadApplicationBool, not in the "Update" section.
  return ReadApplicationBool(QStringLiteral("NewYearApplicationMessageShown"), false);
}

void SetNewYearApplicationMessageShown(bool value) {
  WriteApplicationBool(QStringLiteral("NewYearApplicationMessageShown"), value);
}

qint64 GetAcceptedSerial(const QString& infoFile) {
  const QString stored =
      TJOVSettings::GetInstance().ReadString(kSection, QStringLiteral("Serial ") + infoFile, QString());
  bool ok = false;
  // Example: "abc", "0" and "-5" all give 0, while "42" gives 42.
  const qint64 serial = stored.toLongLong(&ok);
  // A value nobody could have written counts as none; the check then accepts what is signed.
  return ok && serial > 0 ? serial : 0;
}

void SetAcceptedSerial(const QString& infoFile, qint64 serial) {
  TJOVSettings::GetInstance().WriteString(kSection, QStringLiteral("Serial ") + infoFile,
                                          QString::number(serial));
}

AcceptedInformationFile GetAcceptedInformationFile(const QString& infoFile) {
  TJOVSettings& settings = TJOVSettings::GetInstance();
  AcceptedInformationFile accepted;
  accepted.Serial = GetAcceptedSerial(infoFile);
  // Every key is the file name with a prefix, as for the serial: for "x.inf" the digest key is
  // "Digest x.inf".
  accepted.Sha256 = settings.ReadString(kSection, QStringLiteral("Digest ") + infoFile, QString());
  accepted.Named = settings.ReadBool(kSection, QStringLiteral("Named ") + infoFile, false);
  return accepted;
}

void SetAcceptedInformationFile(const QString& infoFile, const AcceptedInformationFile& accepted) {
  // Goes through SetAcceptedSerial, so the serial is stored in one place only.
  SetAcceptedSerial(infoFile, accepted.Serial);
  TJOVSettings& settings = TJOVSettings::GetInstance();
  settings.WriteString(kSection, QStringLiteral("Digest ") + infoFile, accepted.Sha256);
  settings.WriteBool(kSection, QStringLiteral("Named ") + infoFile, accepted.Named);
}

// Example: 31 December 1899 is day 1, and any date before 30 December 1899 gives a negative
// number.
int DayNumber(const QDate& date) { return static_cast<int>(QDate(1899, 12, 30).daysTo(date)); }

int TodayDayNumber() { return DayNumber(Today()); }

namespace {

// A positive whole number of the section; the default when it is missing, not positive, or there is
// no settings store.
int PositiveSetting(const QString& name, int defaultValue) {
  try {
    // The default is passed to ReadInteger as well, so a missing value and a non-positive one both
    // end as the default.
    const int value = TJOVSettings::GetInstance().ReadInteger(kSection, name, defaultValue);
    return value > 0 ? value : defaultValue;
  } catch (const EJOVSettingsException&) {
    return defaultValue;
  }
}

}  // namespace

int TransferTimeoutSeconds() { return PositiveSetting(QStringLiteral("TransferTimeout"), 30); }

// Example: the default of 1024 kilobytes is 1048576 bytes.
qint64 MaxInfoFileBytes() { return qint64(PositiveSetting(QStringLiteral("MaxInfoFileSize"), 1024)) * 1024; }

// Example: the default of 30 seconds is 30000 ms.
qint64 InfoFileDeadlineMs() { return qint64(PositiveSetting(QStringLiteral("InfoFileTimeout"), 30)) * 1000; }

qint64 MaxPackBytes(int declaredKilobytes) {
  // A negative declared size counts as 0, so the cap is never below 1 MB. Example: 100 KB declared
  // gives 102400 + 25600 + 1048576 = 1176576 bytes.
  const qint64 declared = qint64(std::max(declaredKilobytes, 0)) * 1024;
  return declared + declared / 4 + 1024 * 1024;
}

qint64 PackDeadlineMs(int declaredKilobytes) {
  // Example: 100 KB declared gives 30000 + 128000 / 4 = 62000 ms, and 0 KB gives 30000 ms.
  const qint64 declared = qint64(std::max(declaredKilobytes, 0)) * 1024;
  // 4 KB a second is 4 bytes a millisecond.
  return 30000 + (declared + declared / 4) / 4;
}

bool RegistryValueExists(const QString& path) {
  // Splits at the last backslash: "Software\A\B\Val" opens the key "Software\A\B" and asks for the
  // value "Val".
  const qsizetype split = path.lastIndexOf(u'\\');
  if (split < 0) return false;
  try {
    TRegistry registry(HKey::CurrentUser, TRegistry::ReadOnly);
    return registry.OpenKeyReadOnly(path.left(split)) && registry.ValueExists(path.mid(split + 1));
  } catch (const ERegistryException&) {
    // An unreadable hive answers as a key that cannot be opened.
    return false;
  }
}

bool IsNewYearApplicationInstalled(const QString& path) { return RegistryValueExists(path); }

bool VersionIsHigher(const QString& a, const QString& b) { return CompareVersionTexts(a, b) > 0; }

bool VersionIsHigherOrEqual(const QString& a, const QString& b) { return CompareVersionTexts(a, b) >= 0; }

}  // namespace jov
