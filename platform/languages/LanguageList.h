#pragma once

#include <QString>

namespace jov::languages {

// The three-letter abbreviation of a locale id ("SVE" for 1053, "NOR" for 1044, "ENU" for 1033);
// empty for a locale this list does not know.
QString Abbreviation(quint32 lcid);

// Qt's name of a locale id ("sv_SE" for 1053); empty for a locale this list does not know.
QString LocaleName(quint32 lcid);

// The English name of a language id ("Swedish (Sweden)"); "Language Neutral" for one this list
// does not know.
QString Name(quint32 langId);

}  // namespace jov::languages
