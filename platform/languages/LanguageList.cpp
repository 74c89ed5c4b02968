/*
 * Maps the Windows language ids (LCIDs) of a fixed table to a three-letter abbreviation, a locale
 * name and a display name. Each lookup goes through Find. Abbreviation and LocaleName give an
 * empty string for an id not in the table, while Name falls back to "Language Neutral".
 */
#include "platform/languages/LanguageList.h"

namespace jov::languages {

namespace {

// The abbreviation and locale are ASCII, but name may hold UTF-8 bytes, which is why Name decodes
// differently.
struct Language {
  quint32 lcid;
  const char* abbreviation;
  const char* locale;
  const char* name;
};

// The locales of the offices the programs are sold to, and English.
constexpr Language kLanguages[] = {
    {1030, "DAN", "da_DK", "Danish (Denmark)"},
    {1031, "DEU", "de_DE", "German (Germany)"},
    {1033, "ENU", "en_US", "English (United States)"},
    {1035, "FIN", "fi_FI", "Finnish (Finland)"},
    {1043, "NLD", "nl_NL", "Dutch (Netherlands)"},
    {1044, "NOR", "nb_NO", "Norwegian, Bokm\xc3\xa5l (Norway)"},
    {1053, "SVE", "sv_SE", "Swedish (Sweden)"},
    {2057, "ENG", "en_GB", "English (United Kingdom)"},
    {2068, "NON", "nn_NO", "Norwegian, Nynorsk (Norway)"},
    {2077, "SVF", "sv_FI", "Swedish (Finland)"},
};

// This is a linear scan of ten entries, and the ids in the table are distinct.
const Language* Find(quint32 lcid) {
  for (const Language& l : kLanguages)
    if (l.lcid == lcid) return &l;
  return nullptr;
}

}  // namespace

QString Abbreviation(quint32 lcid) {
  const Language* l = Find(lcid);
  return l ? QString::fromLatin1(l->abbreviation) : QString();
}

QString LocaleName(quint32 lcid) {
  const Language* l = Find(lcid);
  return l ? QString::fromLatin1(l->locale) : QString();
}

QString Name(quint32 langId) {
  const Language* l = Find(langId);
  // For example, Name(1033) gives "English (United States)", and Name(0) gives "Language Neutral".
  return l ? QString::fromUtf8(l->name) : QStringLiteral("Language Neutral");
}

}  // namespace jov::languages
