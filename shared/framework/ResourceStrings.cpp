#include "shared/framework/ResourceStrings.h"

namespace jov {

QString ResStr(const char* /*id*/, const char* builtIn) { return QString::fromUtf8(builtIn); }

}  // namespace jov
