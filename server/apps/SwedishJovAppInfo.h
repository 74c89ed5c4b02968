#pragma once

#include <QString>

#include "server/apps/JovApplications.h"

namespace jov {

// A program registered in the machine's registry under the publisher's "DefaultApps" key, one
// value per installation number (0 the default installation, else a year) naming the program's
// own key with "ExecPath" and "StartPath".
class TSwedishJovAppInfo : public TJovAppInfo {
 public:
  using TJovAppInfo::TJovAppInfo;

  // Looks under Number, then under 0; false when neither is registered (the outs stay as they were).
  static bool FindProductPaths(const QString& productWord, int number, QString& execPath, QString& startPath);
  // Starts the registered program with its command line in its folder; false when not registered.
  static bool StartProduct(const QString& productWord, int number);
};

// The annual-accounts program, always the default installation.
class TSwedishRavelin : public TSwedishJovAppInfo {
 public:
  TSwedishRavelin() : TSwedishJovAppInfo(QStringLiteral("TessdalRavelin")) {}
  bool Start(const QString& parameter) override;
};

// The tax program, installed per year: the one for the year after the period's end.
class TSwedishTornby : public TSwedishJovAppInfo {
 public:
  TSwedishTornby() : TSwedishJovAppInfo(QStringLiteral("TessdalTornby")) {}
  bool Start(const QString& parameter) override;
  // The installation number for a period text: the year of its end date plus 1.
  static int NumberForPeriod(const QString& period);
};

}  // namespace jov
