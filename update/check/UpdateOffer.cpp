/*
 * Decides what the update form shows from the information file. Load fetches and checks the file
 * through TServicePackages, then sorts the packs meant for the installed release into the critical
 * and recommended lists, and then fills the new-release and next-year panels. Each panel first
 * probes its installation file without fetching it, using a progress window that belongs to the
 * check. A Cancel in that window sets cancelled_, which stops any further probe and makes Load
 * clear everything and return false. The items' pack pointers point into the packs held by
 * packages.
 */
#include "update/check/UpdateOffer.h"

#include <algorithm>

#include "shared/framework/ResourceStrings.h"
#include "update/common/UpdateFolders.h"
#include "update/common/UpdateSettings.h"
#include "update/common/UpdateUi.h"
#include "update/download/HttpDownload.h"

namespace jov {

QString ServicePackItemText(const TServicePack& pack) {
  return pack.ExternalDescription + QStringLiteral(" (SP%1, %2 kb)").arg(pack.Id).arg(pack.Size);
}

// Offered only when the release is above the installed version, no showing limit is set or the
// limit is not below the installed version, and there is a file or support page to link to.
// Example: installed 5.2, release 5.3 and limit 5.1 give false, because 5.1 is below 5.2.
bool NewReleaseOffered(const TServicePackages& p, const QString& currentVersion) {
  return VersionIsHigher(p.CurrentReleaseInternalVersion, currentVersion) &&
         (p.HighestInternalVersionForShowing.isEmpty() ||
          VersionIsHigherOrEqual(p.HighestInternalVersionForShowing, currentVersion)) &&
         (!p.CurrentReleaseApplicationFileAddress.isEmpty() ||
          !p.CurrentReleaseApplicationSupportPageAddress.isEmpty());
}

// A file address alone is enough, while a support page also needs a visual version to name. In
// both cases the registry value the file names must be absent.
bool NextYearOffered(const TServicePackages& p) {
  return (!p.NewYearApplicationFileAddress.isEmpty() ||
          (!p.CurrentReleaseApplicationSupportPageAddress.isEmpty() && !p.NewYearVisualVersion.isEmpty())) &&
         !IsNewYearApplicationInstalled(p.NewYearApplicationInstalledRegistryValue);
}

// Leaves packages and setUp alone, because Load sets both anew right after.
void UpdateOffer::Clear() {
  cancelled_ = false;
  critical.clear();
  recommended.clear();
  newRelease = {};
  nextYear = {};
  listed = false;
}

bool UpdateOffer::Load(bool ask) {
  Clear();
  packages = std::make_unique<TServicePackages>();
  packages->ReportFailures = true;
  // Set before the check runs, so it holds even when the check then fails.
  setUp = !UpdatePublicKey().isEmpty();
  if (!packages->Check(ask)) return false;
  const TJovUpdateSettings& settings = TJovUpdateSettings::GetInstance();
  for (const auto& pack : packages->Packs) {
    // Lists only packs of the installed release that still have files to update; every other pack
    // is skipped.
    if (pack->ReleaseVersion != settings.CurrentVersion || !ServicePackNeedsUpdate(pack->Files.get()))
      continue;
    (pack->Recommended ? recommended : critical).push_back({ServicePackItemText(*pack), pack.get()});
    listed = true;
  }
  // Case-insensitive and stable, so texts that differ only in case keep the order of the
  // information file.
  const auto byText = [](const Item& a, const Item& b) {
    return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
  };
  std::stable_sort(critical.begin(), critical.end(), byText);
  std::stable_sort(recommended.begin(), recommended.end(), byText);
  // The application name given by the information file wins over the program's own title.
  const QString appName = packages->CurrentReleaseApplicationName.isEmpty()
                              ? settings.Title
                              : packages->CurrentReleaseApplicationName;
  if (NewReleaseOffered(*packages, settings.CurrentVersion)) ArrangeNewRelease(appName);
  // No second probe runs after a Cancel during the first.
  if (!cancelled_ && NextYearOffered(*packages)) ArrangeNextYear(appName);
  // A cancelled check shows nothing. Clear empties the lists and panels and also resets
  // cancelled_, so the next Load starts afresh.
  if (cancelled_) {
    Clear();
    return false;
  }
  return true;
}

bool UpdateOffer::Answers(const QString& address) {
  // An empty address counts as no answer, probes nothing and leaves cancelled_ as it was.
  if (address.isEmpty()) return false;
  TJovHttp http;
  http.SetUrl(address);
  http.DeadlineMs = InfoFileDeadlineMs();
  // The probe belongs to the check: its window and its Cancel.
  http.OnSlow = [](TJovHttp& h) { return UpdateUi().ShowCheckProgress(h); };
  const bool answers = http.Exists();
  // A Cancel also makes Exists return false, and cancelled_ carries the Cancel on to Load.
  cancelled_ = http.Terminated();
  return answers;
}

void UpdateOffer::ArrangeNewRelease(const QString& appName) {
  const TServicePackages& p = *packages;
  const QString release = appName + u' ' + p.CurrentReleaseVisualVersion;
  const bool fileOk = Answers(p.CurrentReleaseApplicationFileAddress);
  // The panel stays hidden when the file does not answer and no support page can stand in for it.
  if (cancelled_ || (!fileOk && p.CurrentReleaseApplicationSupportPageAddress.isEmpty())) return;
  newRelease.visible = true;
  newRelease.header =
      ResStr("SUpdateNewVersion", "A new version, %1, is now available for downloading.").arg(release);
  QString message =
      ResStr("SUpdateRunInstallation", "To install it, you need to run an installation program.");
  // When packs are listed, the panel points the user to the release rather than to the packs.
  if (listed)
    message +=
        u' ' + ResStr("SUpdateRecommendVersion",
                      "We recommend that you download this version instead of applying the updates below.");
  message +=
      u' ' + (fileOk
                  ? ResStr("SUpdateDownloadHere",
                           "To download the installation program, click on this link (which also exists on "
                           "the support page on our web site):")
                  : ResStr("SUpdateDownloadFromSupport",
                           "The program can be downloaded from the support page on our web site, which you "
                           "can open by clicking on this link:"));
  newRelease.message = message;
  newRelease.linkText = fileOk ? release : ResStr("SUpdateTheSupport", "The support");
  // Kind 1 links the installation file and kind 2 the support page, as LinkPanel defines them.
  newRelease.linkKind = fileOk ? 1 : 2;
}

void UpdateOffer::ArrangeNextYear(const QString& appName) {
  const TServicePackages& p = *packages;
  const bool fileOk = Answers(p.NewYearApplicationFileAddress);
  if (cancelled_ || (!fileOk && p.CurrentReleaseApplicationSupportPageAddress.isEmpty())) return;
  nextYear.visible = true;
  if (fileOk) {
    nextYear.message =
        ResStr("SUpdateNextYearHere", "The version of the next year is available for downloading here:");
    // Example: appName "App" and visual version "7.0" give the link text "App 7.0"; with no visual
    // version it is just "App".
    nextYear.linkText = p.NewYearVisualVersion.isEmpty() ? appName : appName + u' ' + p.NewYearVisualVersion;
    nextYear.linkKind = 1;
  } else {
    nextYear.message =
        ResStr("SUpdateNextYearSupport",
               "The version of the next year is available for downloading on the support page:");
    nextYear.linkText = ResStr("SUpdateTheSupport", "The support");
    nextYear.linkKind = 2;
  }
  // Recorded only once the panel is made visible; a failed or cancelled probe leaves the setting
  // untouched.
  SetNewYearApplicationMessageShown(true);
}

}  // namespace jov
