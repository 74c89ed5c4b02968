#pragma once

#include "shared/identity/SsnRules.h"

namespace jov {

// Danish personal (CPR) numbers, format 1 "DDMMYY NNNN" with a real birth date and no check
// digit, and company (CVR) numbers, format 2, eight digits with a modulus-11 check digit. Any
// other format accepts either.
class TSsnRulesDANImpl : public TSsnRulesBase {
 public:
  QString CountryName() const override;
  bool CanConvert(int fromFormat, int toFormat) const override;
  int FormatCount() const override { return 2; }
  QString FormatMask(int format) const override;
  int MaxLength(int format) const override;
  bool Validate(QString& number, int format) const override;
  bool IsOrganisation(const QString& number, int format) const override;
  int Gender(const QString& number, int format) const override;
  bool BirthDate(const QString& number, int format, QDate& date) const override;
  QString Convert(int fromFormat, const QString& number, int toFormat) const override;
  QString ValidChars() const override;
  int LocaleId() const override { return 1030; }
};

}  // namespace jov
