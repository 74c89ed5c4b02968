#pragma once

#include <QString>

namespace jov {

// Every user text of both programs is looked up here by its identifier, so that a
// language satellite can replace it; without a satellite entry the built-in English
// text is returned. Company and product names that form registry paths are never
// looked up here.
QString ResStr(const char* id, const char* builtIn);

}  // namespace jov
