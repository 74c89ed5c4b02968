#pragma once

#include <QString>
#include <QUuid>

namespace jov {

// A GUID of 36 characters: eight, four, four, four and twelve hexadecimal digits joined by "-".
bool IsGuidText(const QString& text);

// The 38-character braced, upper-case text of a GUID, and back (EConvertError for any other text).
QString GuidToText(const QUuid& guid);
QUuid TextToGuid(const QString& text);

}  // namespace jov
