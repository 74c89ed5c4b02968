#pragma once

#include "shared/identity/SsnRules.h"

namespace jov {

// Norwegian national identity numbers (format 1, "DDMMYY NNNNN", two modulus-11 check digits) and
// organisation numbers (format 2, nine digits beginning with 8 or 9); format 3 accepts either.
class TSsnRulesNORImpl : public TSsnRulesBase {
 public:
  QString CountryName() const override;
  bool CanConvert(int fromFormat, int toFormat) const override;
  int FormatCount() const override { return 3; }
  QString FormatMask(int format) const override;
  int MaxLength(int format) const override;
  bool Validate(QString& number, int format) const override;
  bool IsOrganisation(const QString& number, int format) const override;
  int Gender(const QString& number, int format) const override;
  bool BirthDate(const QString& number, int format, QDate& date) const override;
  QString Convert(int fromFormat, const QString& number, int toFormat) const override;
  QString ValidChars() const override;
  int LocaleId() const override { return 1044; }
};

}  // namespace jov
