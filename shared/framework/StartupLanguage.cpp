/*
 * Reads start-up switches and loads the language satellite, turning any failure into a text for
 * report.
 */
#include "shared/framework/StartupLanguage.h"

#include <exception>

#include "platform/Exception.h"
#include "shared/framework/LocalizationUtils.h"

namespace jov {

bool HasCommandLineSwitch(const QStringList& arguments, const QString& word) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    // Only the first character counts as the sign, so "--lang" does not match "lang".
    if ((a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-'))) &&
        QStringView(a).sliced(1).compare(word, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

void LoadStartupLanguage(quint32 lcid, const std::function<void(const QString&)>& report) {
  try {
    TLocalizationUtils::LoadLanguage(lcid, /*force=*/false);
  } catch (const Exception& e) {
    report(e.Message());
  } catch (const std::exception& e) {
    report(QString::fromLocal8Bit(e.what()));
  }
}

}  // namespace jov
