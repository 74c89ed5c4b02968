/*
 * Runs the update checks: the automatic check at start-up, the Update command's dialog, and the
 * workflow program's entry that drives both. Each entry first stores host, path, app id and
 * information file name in the shared TJovUpdateSettings singleton, which the check and the update
 * form read later. CheckForUpdatesAtStart passes through the update switch, the connection type
 * and the last-check day, then asks the user when needed. It fetches the offer with
 * TServicePackages::Check and asks once more before returning true. ShowUpdateDialog runs the form
 * and ends the program for the updater when the form succeeds.
 */
#include "update/check/UpdateCheck.h"

#include <QFileInfo>

#include "platform/files/ExecutableFile.h"
#include "shared/framework/JOVGlobal.h"
#include "shared/framework/JOVMessages.h"
#include "shared/framework/JOVSettings.h"
#include "shared/framework/MessageTexts.h"
#include "shared/framework/ResourceStrings.h"
#include "update/check/ServicePackages.h"
#include "update/check/UpdateOffer.h"
#include "update/common/UpdateUi.h"
#include "update/download/HttpDownload.h"

namespace jov {
namespace {

const QString kCompany = QStringLiteral("Tessdal Lexfors");
const QString kProduct = QStringLiteral("Ostrand");
const QString kTitle = QStringLiteral("Tessdal Ostrand");

void StoreCaller(const QString& host, const QString& path, const QString& appId, const QString& infoFile) {
  TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  settings.InfoFile = infoFile;
  settings.DefaultHost = host;
  settings.DefaultPath = path;
  settings.AppId = appId;
}

// Something newer than what is installed: a release, the next year's application, or a pack.
bool SomethingFound(const TServicePackages& packages, const QString& currentVersion) {
  if (NewReleaseOffered(packages, currentVersion)) return true;
  if (NextYearOffered(packages) && !GetNewYearApplicationMessageShown()) return true;
  // A pack counts only when it targets the installed release and ServicePackNeedsUpdate finds a
  // listed file missing or older. The next-year application counts only while its message has not
  // been shown.
  for (const auto& pack : packages.Packs)
    if (pack->ReleaseVersion == currentVersion && ServicePackNeedsUpdate(pack->Files.get())) return true;
  return false;
}

// The question before an automatic check, about the product the check is for.
bool AskCheckForUpdatesAbout(const QString& title) {
  if (!GetShowUpdates()) return false;
  // Type 1 asks the user, type 2 checks without asking, and any other value skips the check.
  switch (TInternetSettingsFrame::GetConnectionType()) {
    case 1: {
      bool dontAskAgain = false;
      // dontAskAgain only changes the stored show-updates switch. A No answer also records today,
      // so the automatic check stays quiet until the next day. Any other answer returns false and
      // records nothing.
      switch (UpdateUi().AskCheckQuestion(title, dontAskAgain)) {
        case TJOVAskResult::Yes:
          if (dontAskAgain) SetShowUpdates(true);
          return true;
        case TJOVAskResult::No:
          if (dontAskAgain) SetShowUpdates(false);
          SetLastCheck(TodayDayNumber());
          return false;
        default:
          return false;
      }
    }
    case 2:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString DefaultUpdateHost() { return ResStr("SUpdateDefaultHost", "uppdatering.tessdal-lexfors.se"); }

bool CheckForUpdatesAtStart(const QString& host, const QString& path, const QString& appId,
                            const QString& infoFile, const QString& title) {
  StoreCaller(host, path, appId, infoFile);
  TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  const QFileInfo program(ExecutableFile());
  // Values set by an earlier caller are kept; only empty fields are filled from the running
  // program.
  if (settings.ExeName.isEmpty()) settings.ExeName = program.fileName();
  if (settings.ExeFolder.isEmpty()) settings.ExeFolder = TJOVGlobal::GetInstance().ApplicationFolder();
  if (settings.Title.isEmpty()) settings.Title = title;
  settings.Debug = TJOVGlobal::GetInstance().DebugMode();
  // The day test limits the automatic check to once a day. Once today is recorded, by the guard
  // below or by a No answer, later calls return false until the date changes.
  if (!IsUpdateEnabled() || TInternetSettingsFrame::GetConnectionType() == 0 ||
      GetLastCheck() == TodayDayNumber())
    return false;
  if (!AskCheckForUpdatesAbout(title)) return false;
  StoreCaller(host, path, appId, infoFile);
  bool found = false;
  {
    TServicePackages packages;
    // The day is recorded whatever came of the check, also when it raises.
    struct RecordDay {
      ~RecordDay() {
        try {
          SetLastCheck(TodayDayNumber());
        } catch (const Exception&) {
        }
      }
    } record;
    // Check(false) never asks the user, and a failed check leaves found false.
    if (packages.Check(false)) found = SomethingFound(packages, settings.CurrentVersion);
  }
  // Even when something is found, the result is true only after a Yes to the later-version
  // question.
  if (found)
    found = TJOVMessages::AskMsg(msg::kLaterVersionExists, msg::LaterVersionExists(title),
                                 TJOVAskKind::YesNo) == TJOVAskResult::Yes;
  return found;
}

bool AskCheckForUpdates() { return AskCheckForUpdatesAbout(TJovUpdateSettings::GetInstance().Title); }

bool ShowUpdateDialog(const QString& host, const QString& path, const QString& appId, const QString& infoFile,
                      const QString& updateName, TBeforeInstallEvent onBeforeInstall) {
  StoreCaller(host, path, appId, infoFile);
  TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  settings.OnBeforeInstall = std::move(onBeforeInstall);
  settings.UpdateName = updateName;
  bool result = false;
  if (!IsUpdateEnabled())
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kUpdateDisabled,
                          msg::UpdateDisabled(settings.Title));
  else if (TInternetSettingsFrame::GetConnectionType() == 0)
    TJOVMessages::ShowMsg(TJOVMessageKind::Information, msg::kNoInternetConnection,
                          msg::NoInternetConnection());
  else
    result = ShowUpdateForm();
  // The program is ended for the updater only when the form reported that the updater was started.
  if (result) UpdateUi().EndProgramForUpdater();
  return result;
}

bool ShowUpdateForm() { return UpdateUi().RunUpdateForm(); }

// Only the first dot is replaced: "1.5.2" gives "1_5.2", and text without a dot comes back
// unchanged.
QString GetUpdateInfoVersion(const QString& currentVersion) {
  QString text = currentVersion;
  const qsizetype dot = text.indexOf(u'.');
  if (dot >= 0) text[dot] = u'_';
  return text;
}

bool CheckForWorkflowUpdate(IUpdateHost& host, bool preserveSettings, bool manual) {
  if (!host.IsWorkflowAvailable()) return false;
  TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  // Preserved's destructor runs on every return below, including the manual path and after the
  // caught exception. When active, it restores the caller's settings store, version and title.
  struct Preserved {
    bool active = false;
    bool hadStore = false;
    QString company, product, currentVersion, title;
    ~Preserved() {
      if (!active) return;
      if (hadStore) TJOVSettings::Init(company, product);
      TJovUpdateSettings& s = TJovUpdateSettings::GetInstance();
      s.CurrentVersion = currentVersion;
      s.Title = title;
    }
  } preserved;
  if (preserveSettings) {
    preserved.active = true;
    // If reading Company or Product throws, hadStore stays false. The destructor then leaves the
    // store initialised for the workflow product.
    try {
      preserved.company = TJOVSettings::GetInstance().Company();
      preserved.product = TJOVSettings::GetInstance().Product();
      preserved.hadStore = true;
    } catch (const EJOVSettingsException&) {
    }
    preserved.currentVersion = settings.CurrentVersion;
    preserved.title = settings.Title;
  }
  const QString path = QStringLiteral("/Update/Workflow/");
  const QString appId = QStringLiteral("Workflow");
  const auto beforeInstall = [] { return true; };
  // The manual path lies outside the try, so its exceptions reach the caller, unlike those of the
  // automatic path.
  if (manual) {
    TJOVSettings::Init(kCompany, kProduct);
    settings.CurrentVersion = host.GetServerVersion();
    settings.Title = kTitle;
    // A server version of "1.5" gives the information file "wf1_5.xml".
    const QString infoFile = "wf" + GetUpdateInfoVersion(settings.CurrentVersion) + ".xml";
    return ShowUpdateDialog(DefaultUpdateHost(), path, appId, infoFile, QString(), beforeInstall);
  }
  try {
    TJOVSettings::Init(kCompany, kProduct);
    settings.CurrentVersion = host.GetServerVersion();
    settings.Title = kTitle;
    const QString infoFile = "wf" + GetUpdateInfoVersion(settings.CurrentVersion) + ".xml";
    // The dialog opens only when the start-up check found something and the user answered Yes.
    if (CheckForUpdatesAtStart(DefaultUpdateHost(), path, appId, infoFile, kTitle))
      return ShowUpdateDialog(DefaultUpdateHost(), path, appId, infoFile, QString(), beforeInstall);
  } catch (const Exception& e) {
    // The start-up wizard comes next whatever happened here.
    if (TJOVGlobal::GetInstance().DebugMode()) UpdateUi().ShowPlainMessage(e.Message());
  }
  return false;
}

}  // namespace jov
