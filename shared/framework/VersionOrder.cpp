/*
 * Compares version texts component by component with ComponentValue, padding the shorter list with
 * zeros until the first component that differs decides.
 */
#include "shared/framework/VersionOrder.h"

#include <QStringList>

namespace jov {
namespace {

// Large components saturate rather than overflow; no real version comes near.
quint64 ComponentValue(const QString& component) {
  const QString text = component.trimmed();
  quint64 value = 0;
  for (QChar c : text) {
    // Stops at the first character that is not an ASCII digit, so "12b" reads as 12; the upper
    // bound also stops at digits of other scripts, which isDigit accepts.
    if (!c.isDigit() || c.unicode() > '9') break;
    if (value < (quint64(1) << 56)) value = value * 10 + static_cast<quint64>(c.unicode() - '0');
  }
  return value;
}

}  // namespace

int CompareVersionTexts(const QString& a, const QString& b) {
  const QStringList left = a.split(u'.');
  const QStringList right = b.split(u'.');
  const qsizetype count = std::max(left.size(), right.size());
  for (qsizetype i = 0; i < count; ++i) {
    const quint64 x = i < left.size() ? ComponentValue(left[i]) : 0;
    const quint64 y = i < right.size() ? ComponentValue(right[i]) : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace jov
