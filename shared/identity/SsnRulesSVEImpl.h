#pragma once

#include "shared/identity/SsnRules.h"

#include <optional>

namespace jov {

// Swedish personal identity numbers and organisation numbers, checked with the Luhn algorithm.
// Format 1 "ÅÅMMDD-XXXX" (sign "+" for a person of 100 years or more), format 2 "SSÅÅMMDDXXXX"
// (century "16" for an organisation). Validate accepts the same input for both formats.
class TSsnRulesSVEImpl : public TSsnRulesBase {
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
  int LocaleId() const override { return 1053; }

 private:
  // The number in format 1, or nothing when it is not a valid number. The empty text stays empty.
  static std::optional<QString> NormaliseToShortForm(QString number);
  QString ShortToLongForm(const QString& number) const;
  static QString LongToShortForm(const QString& number);
};

}  // namespace jov
