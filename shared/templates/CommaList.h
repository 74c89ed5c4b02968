#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace jov {

// Reads a comma text into its items: items are separated by commas or blanks (any character up to
// the blank), blanks around them are skipped, an item starting with a double quote runs to the
// closing quote (doubled quotes stand for one, no closing quote takes the rest), and a comma at the
// very end adds an empty last item.
QStringList SplitCommaText(const QString& text);

// Splits Text exactly at every Delimiter, blanks kept; a part starting with a double quote is
// unquoted as in SplitCommaText. A delimiter at the very end adds an empty last part; the empty
// text gives no parts.
QStringList SplitDelimitedText(const QString& text, QChar delimiter);

}  // namespace jov
