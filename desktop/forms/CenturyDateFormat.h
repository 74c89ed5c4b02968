#pragma once

class QDateEdit;

namespace jov {

// Gives the picker the user's short date format with the century always shown: a two-digit year
// (as in "M/d/yy") would be read back in the wrong century.
void SetCenturyDateFormat(QDateEdit& picker);

}  // namespace jov
