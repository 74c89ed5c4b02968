#pragma once

#include <QByteArray>
#include <QString>

namespace jov {

// Texts that stored formats keep as single bytes (the zip comment, zip passwords) are
// Windows-1252 on disk; these convert at that boundary only. A character the code page
// lacks becomes "?".
QByteArray ToWindows1252(const QString& text);
QString FromWindows1252(const QByteArray& bytes);

}  // namespace jov
