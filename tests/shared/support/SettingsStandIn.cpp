// Lets this suite link while the settings store is not on this branch: a weak definition that the
// store's own definition replaces at link time. Remove this file once the store is merged.
#include "shared/framework/JOVSettings.h"

namespace jov {

__attribute__((weak)) QString ReadApplicationString(const QString&, const QString& defaultValue, bool) {
  return defaultValue;
}

}  // namespace jov
