/*
 * Takes the active module's text for id when it has one, else decodes the built-in text as UTF-8.
 */
#include "shared/framework/ResourceStrings.h"

#include "shared/framework/ResourceModules.h"

namespace jov {

QString ResStr(const char* id, const char* builtIn) {
  if (const TModuleHandle module = TModuleList::GetInstance().ResourceModule())
    if (std::optional<QString> text = module->Text(id)) return *std::move(text);
  return QString::fromUtf8(builtIn);
}

}  // namespace jov
