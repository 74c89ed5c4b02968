#pragma once

#include <QString>

namespace jov {

// Orders two version texts by their numeric components, separated by ".": a missing component
// counts as 0 (1.5 equals 1.5.0.0) and 1.10 is above 1.9. A component is read from its leading
// digits after blanks; one without digits counts as 0. Returns <0, 0 or >0.
int CompareVersionTexts(const QString& a, const QString& b);

}  // namespace jov
