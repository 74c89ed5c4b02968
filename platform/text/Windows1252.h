#pragma once

#include <QByteArray>
#include <QString>

namespace jov {

// Texts that stored formats keep as single bytes (zip comments, passwords) are Windows-1252 on disk.
// Every byte value maps to one character and back: the five bytes Windows-1252 leaves undefined map
// to the control characters of the same value, so arbitrary bytes survive a round trip.
QString FromWindows1252(const QByteArray& bytes);

// Characters outside Windows-1252 become "?".
QByteArray ToWindows1252(const QString& text);

}  // namespace jov
