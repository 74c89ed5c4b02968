/*
 * Switches a date picker to the locale's short format with a four-digit year.
 */
#include "desktop/forms/CenturyDateFormat.h"

#include <QDateEdit>
#include <QLocale>

namespace jov {

void SetCenturyDateFormat(QDateEdit& picker) {
  QString format = picker.locale().dateFormat(QLocale::ShortFormat);
  // "M/d/yy" becomes "M/d/yyyy"; a format that already has "yyyy" is kept.
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  picker.setDisplayFormat(format);
}

}  // namespace jov
