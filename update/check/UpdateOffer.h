#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "update/check/ServicePackages.h"

namespace jov {

// What the update form shows, decided without a window.
class UpdateOffer {
 public:
  // A panel about a release to install by hand, with its link: kind 1 the installation file,
  // kind 2 the support page.
  struct LinkPanel {
    bool visible = false;
    QString header;
    QString message;
    QString linkText;
    int linkKind = 0;
  };

  struct Item {
    QString text;
    TServicePack* pack = nullptr;
  };

  // Fetches, checks and reads the information file, asking first when ask; false when the user
  // declined or the file cannot be fetched, is not the publisher's or does not parse (each told
  // with its message), or the user stopped the check, and the form then does not show.
  [[nodiscard]] bool Load(bool ask);

  std::unique_ptr<TServicePackages> packages;
  // Sorted by their texts.
  std::vector<Item> critical;
  std::vector<Item> recommended;
  LinkPanel newRelease;
  LinkPanel nextYear;
  // Some pack is listed (the new-release panel then recommends the release instead).
  bool listed = false;
  // A public key to check packs with is set: without one nothing can be installed.
  bool setUp = false;

 private:
  void Clear();
  // Whether the installation file at the address answers; a Cancel of its window sets cancelled_.
  bool Answers(const QString& address);
  void ArrangeNewRelease(const QString& appName);
  void ArrangeNextYear(const QString& appName);

  bool cancelled_ = false;
};

// The text of a pack in the lists: "Description (SP7, 120 kb)".
QString ServicePackItemText(const TServicePack& pack);

// Whether the installed version is offered the newest release of the information file.
bool NewReleaseOffered(const TServicePackages& packages, const QString& currentVersion);
// Whether the next year's application is offered (its panel, leaving out the "shown once" setting).
bool NextYearOffered(const TServicePackages& packages);

}  // namespace jov
