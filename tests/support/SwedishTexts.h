#pragma once

#include <QFile>

#include "shared/framework/ResourceModules.h"

namespace jov::test {

// Ploverk's Swedish texts from their source in data/lang, for as long as it lives (tests that show
// what a Swedish user sees).
class ScopedSwedishTexts {
 public:
  ScopedSwedishTexts() {
    const QString source = qEnvironmentVariable("JOV_SOURCE_DIR") + "/data/lang/Ploverk.SVE.txt";
    QFile file(source);
    if (file.open(QIODevice::ReadOnly)) {
      TModuleList::GetInstance().SetResourceModule(TResourceModule::ParseSatellite(source, file.readAll()));
    }
  }
  ~ScopedSwedishTexts() { TModuleList::GetInstance().SetResourceModule(nullptr); }
  ScopedSwedishTexts(const ScopedSwedishTexts&) = delete;
  ScopedSwedishTexts& operator=(const ScopedSwedishTexts&) = delete;
};

}  // namespace jov::test
