#pragma once

#include <QString>

namespace jov {

// Opens a web address in the user's browser when the Internet connection setting allows it:
// type 0 (no connection) shows message 2901 and opens nothing, types 1 and 2 open without a
// question, any other type does nothing.
void OpenUrl(const QString& url);

}  // namespace jov
