#pragma once

#include <QString>

#include "shared/framework/ResourceModules.h"

namespace jov {

// Switches the program's texts to the language satellite beside it.
class TLocalizationUtils {
 public:
  static constexpr quint32 kBuiltInLanguage = 1033;  // English (United States)

  // Loads the satellite of lcid and makes it the source of the program's texts. 1033 without
  // force does nothing. Raises EOSError when the satellite cannot be read and Exception when its
  // stamp differs from the program's (or either lacks one) or the program has no module entry.
  static void LoadLanguage(quint32 lcid, bool force);
  // False when module is null or has no stamp.
  static bool ReadLanguageStamp(const TModuleHandle& module, quint32& stamp);
  static constexpr quint32 MakeLCID(quint16 langId, quint16 sortId) {
    return static_cast<quint32>(sortId) << 16 | langId;
  }
  static constexpr quint16 MakeLangId(quint8 primary, quint8 sub) {
    return static_cast<quint16>(static_cast<quint16>(sub) << 10 | primary);
  }
  // module, or null when the program has no entry in the module list.
  static TModuleHandle SetResourceHInstance(const TModuleHandle& module);

  // The program's file name with its extension replaced by "." and the language's three-letter
  // abbreviation (appended when it has none); empty for a locale without an abbreviation.
  static QString SatelliteFileName(const QString& programFile, quint32 lcid);
};

}  // namespace jov
