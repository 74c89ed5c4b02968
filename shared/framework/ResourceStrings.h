#pragma once

#include <QString>

namespace jov {

// Every user text of both programs is looked up here by its identifier, so that a
// language satellite can replace it; without a satellite entry the built-in English
// text is returned. Company and product names that form registry paths are never
// looked up here. Texts with arguments use %1, %2, ... (QString::arg).
//
// The active satellite is the one TLocalizationUtils::LoadLanguage installed
// (shared/framework/LocalizationUtils.h); its sources are data/lang/<program>.<ABBR>.txt.
QString ResStr(const char* id, const char* builtIn);

}  // namespace jov
