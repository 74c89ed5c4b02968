/*
 * Loads a language satellite file beside the program and makes it the source of the program's
 * texts. LoadLanguage derives the satellite's name with SatelliteFileName, loads it, compares its
 * stamp with the program's through ReadLanguageStamp, and only then swaps it in with
 * SetResourceHInstance. A satellite whose stamp is missing or differs therefore never becomes the
 * resource module.
 */
#include "shared/framework/LocalizationUtils.h"

#include <cerrno>

#include "platform/Exception.h"
#include "platform/languages/LanguageList.h"
#include "shared/framework/ResourceStrings.h"

namespace jov {

QString TLocalizationUtils::SatelliteFileName(const QString& programFile, quint32 lcid) {
  const QString abbreviation = languages::Abbreviation(lcid);
  if (abbreviation.isEmpty()) return {};
  // Only the last path component can carry an extension.
  const qsizetype slash = programFile.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = programFile.lastIndexOf(QLatin1Char('.'));
  // A dot before the last slash belongs to a directory: "/opt/a.b/prog" keeps its whole name and
  // gets the dot and abbreviation appended, while "prog.exe" becomes "prog." plus the
  // abbreviation.
  const QString base = dot > slash ? programFile.left(dot) : programFile;
  return base + QLatin1Char('.') + abbreviation;
}

bool TLocalizationUtils::ReadLanguageStamp(const TModuleHandle& module, quint32& stamp) {
  if (!module || !module->Stamp()) return false;
  stamp = *module->Stamp();
  return true;
}

TModuleHandle TLocalizationUtils::SetResourceHInstance(const TModuleHandle& module) {
  return TModuleList::GetInstance().SetResourceModule(module);
}

void TLocalizationUtils::LoadLanguage(quint32 lcid, bool force) {
  // The built-in language needs no satellite unless force asks to reload it.
  if (lcid == kBuiltInLanguage && !force) return;
  const QString program = TModuleList::GetInstance().ProgramFile();
  const QString satelliteFile = SatelliteFileName(program, lcid);
  // A locale without an abbreviation has no satellite file to find.
  if (satelliteFile.isEmpty()) throw EOSError(qt_error_string(ENOENT));
  const TModuleHandle satellite = TResourceModule::LoadSatellite(satelliteFile);

  quint32 satelliteStamp = 0;
  quint32 programStamp = 0;
  // Evaluation stops at the first failure, so the program file is opened only when the satellite
  // has a stamp.
  if (!ReadLanguageStamp(satellite, satelliteStamp) ||
      !ReadLanguageStamp(TResourceModule::OpenProgram(program), programStamp) ||
      satelliteStamp != programStamp)
    throw Exception(
        ResStr("SLangFileOlder", "Translationfile %1 is older than %2").arg(satelliteFile, program));

  if (!SetResourceHInstance(satellite))
    throw Exception(ResStr("SSetResourceHInstanceError", "Error calling SetResourceHInstance"));
}

}  // namespace jov
