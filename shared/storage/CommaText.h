#pragma once

#include <QString>
#include <QStringList>

namespace jov {

// Several messages as one: in order, separated by commas; a message holding a blank, a control
// character, a comma or a double quote is enclosed in double quotes with inner quotes doubled.
QString CommaText(const QStringList& items);

}  // namespace jov
