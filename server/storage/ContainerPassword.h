#pragma once

#include <QString>

namespace jov {

// The password of every storage container: a fixed 9-character prefix, the file's own
// "Password" metadata value (normally empty) and a fixed 9-character suffix. The fixed
// parts are the common settings "Security"/"ContainerPasswordPrefix" and
// "Security"/"ContainerPasswordSuffix" when the common settings are initialised and the
// value has exactly 9 characters, else built-in defaults that never change (every
// container written depends on them). Neither part nor the result is ever logged or shown.
QString ContainerPassword(const QString& filePassword);

// The two fixed parts in force.
QString ContainerPasswordPrefix();
QString ContainerPasswordSuffix();

}  // namespace jov
