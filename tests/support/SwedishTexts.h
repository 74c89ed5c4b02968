#pragma once

#include <QFile>

#include "shared/framework/ResourceModules.h"

namespace jov::test {

// A program's texts in its language from their source in data/lang ("Ploverk.SVE.txt"), for as
// long as it lives (tests that show what the program's user sees).
class ScopedSatelliteTexts {
 public:
  explicit ScopedSatelliteTexts(const QString& sourceName) {
    const QString source = qEnvironmentVariable("JOV_SOURCE_DIR") + "/data/lang/" + sourceName;
    QFile file(source);
    if (file.open(QIODevice::ReadOnly)) {
      TModuleList::GetInstance().SetResourceModule(TResourceModule::ParseSatellite(source, file.readAll()));
    }
  }
  ~ScopedSatelliteTexts() { TModuleList::GetInstance().SetResourceModule(nullptr); }
  ScopedSatelliteTexts(const ScopedSatelliteTexts&) = delete;
  ScopedSatelliteTexts& operator=(const ScopedSatelliteTexts&) = delete;
};

// Ploverk's Swedish texts.
class ScopedSwedishTexts : public ScopedSatelliteTexts {
 public:
  ScopedSwedishTexts() : ScopedSatelliteTexts(QStringLiteral("Ploverk.SVE.txt")) {}
};

}  // namespace jov::test
