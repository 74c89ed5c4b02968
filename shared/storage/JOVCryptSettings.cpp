// Kept apart from the scramblers so that code using only the scramblers does not pull in the settings.
#include "shared/framework/JOVSettings.h"
#include "shared/storage/JOVCrypt.h"

namespace jov {

void UseCommonSettingsScrambleTable() {
  SetScrambleTableSource([]() -> QString {
    if (!TJovCommonSettings::IsInitialized()) return {};
    return TJovCommonSettings::GetInstance().ReadString(QStringLiteral("Security"),
                                                        QStringLiteral("ScrambleTable"), QString());
  });
}

}  // namespace jov
