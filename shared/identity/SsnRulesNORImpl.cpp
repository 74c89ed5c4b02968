/*
 * Checks and converts Norwegian personal and organisation numbers. Validate passes the number to
 * ssn::ValidatePersonOrOrganisation with CheckPersonal and CheckOrganisation, which may rewrite it
 * in place. IsOrganisation and Gender validate a copy and then read its shape. BirthDate instead
 * reads the unvalidated number after Convert brings it to format 1.
 */
#include "shared/identity/SsnRulesNORImpl.h"

#include "shared/identity/SsnDigits.h"

#include <optional>

namespace jov {
namespace {

constexpr qsizetype kPersonalLength = 12;  // "DDMMYY NNNNN"
constexpr qsizetype kOrganisationLength = 9;
constexpr qsizetype kSeparatorIndex = 6;

bool IsSeparator(QChar c) { return c == u' ' || c == u'-'; }

// The eleven digits of a number in the personal form, or empty when it is not in that form.
QString PersonalDigits(const QString& number) {
  if (number.size() != kPersonalLength || !IsSeparator(number[kSeparatorIndex])) return {};
  QString digits = number;
  digits.remove(kSeparatorIndex, 1);
  return ssn::AllDigits(digits) ? digits : QString();
}

bool CheckPersonal(QString& number) {
  // With blanks removed, both "DDMMYY NNNNN" and eleven bare digits have eleven characters and get
  // a blank back at index 6, while a hyphen stays. The number is rewritten even when it then
  // fails.
  number.remove(u' ');
  if (number.size() == 11)
    number.insert(kSeparatorIndex, u' ');
  else if (number.size() != kPersonalLength || number[kSeparatorIndex] != u'-')
    return false;
  const QString digits = PersonalDigits(number);
  if (digits.isEmpty()) return false;
  // Digit 9 checks the first nine digits and digit 10 the first ten, so the second check also
  // covers the first check digit.
  return ssn::Modulus11Check(ssn::WeightedSum(digits, {3, 7, 6, 1, 8, 9, 4, 5, 2}),
                             ssn::DigitAt(digits, 9)) &&
         ssn::Modulus11Check(ssn::WeightedSum(digits, {5, 4, 3, 2, 7, 6, 5, 4, 3, 2}),
                             ssn::DigitAt(digits, 10));
}

bool CheckOrganisation(QString& number) {
  number.remove(u' ');
  if (number.size() != kOrganisationLength || !ssn::AllDigits(number)) return false;
  if (number[0] != u'8' && number[0] != u'9') return false;
  return ssn::Modulus11Check(ssn::WeightedSum(number, {3, 2, 7, 6, 5, 4, 3, 2}), ssn::DigitAt(number, 8));
}

// The birth year after the published table of individual numbers; nothing for a combination that
// is not issued.
std::optional<int> BirthYear(int individual, int twoDigitYear) {
  // The rules apply in order. For example, individual 950 with year 20 gives 2020 before the 900
  // rule is reached, individual 600 with year 60 gives 1860, and individual 500 with year 45
  // matches none.
  if (individual <= 499) return 1900 + twoDigitYear;
  if (twoDigitYear <= 39) return 2000 + twoDigitYear;
  if (individual >= 900) return 1900 + twoDigitYear;
  if (individual <= 749 && twoDigitYear >= 54) return 1800 + twoDigitYear;
  return std::nullopt;
}

}  // namespace

QString TSsnRulesNORImpl::CountryName() const { return QStringLiteral("Norway"); }

bool TSsnRulesNORImpl::CanConvert(int fromFormat, int toFormat) const {
  // Only 1 to 2 and 2 to 1 are refused; unknown format numbers pass.
  return !((fromFormat == 1 && toFormat == 2) || (fromFormat == 2 && toFormat == 1));
}

QString TSsnRulesNORImpl::FormatMask(int format) const {
  switch (format) {
    case 1:
      return QStringLiteral("DDMMYY NNNNN");
    case 2:
      return QStringLiteral("NNNNNNNNN");
    case 3:
      return QStringLiteral("Organ/Person");
    default:
      return {};
  }
}

int TSsnRulesNORImpl::MaxLength(int format) const {
  return format == 2 ? kOrganisationLength : kPersonalLength;
}

QString TSsnRulesNORImpl::ValidChars() const { return QStringLiteral("0123456789-+ "); }

bool TSsnRulesNORImpl::Validate(QString& number, int format) const {
  return ssn::ValidatePersonOrOrganisation(number, format, CheckPersonal, CheckOrganisation);
}

bool TSsnRulesNORImpl::IsOrganisation(const QString& number, int format) const {
  QString copy = number;
  if (!Validate(copy, format)) return false;
  if (format == 2) return true;
  return format == 3 && copy.size() == kOrganisationLength;
}

int TSsnRulesNORImpl::Gender(const QString& number, int format) const {
  QString copy = number;
  if (!Validate(copy, format) || copy.size() != kPersonalLength) return 0;
  // Index 9 is the last digit of the individual number. Odd gives 1, and even and invalid numbers
  // both give 0.
  return ssn::IsOddDigit(copy[9]) ? 1 : 0;
}

QString TSsnRulesNORImpl::Convert(int fromFormat, const QString& number, int toFormat) const {
  if (!CanConvert(fromFormat, toFormat)) return {};
  // From format 3 the text is kept only when its length fits the target, so 3 to 3 keeps only
  // nine-character numbers.
  if (fromFormat != 3) return number;
  const qsizetype wanted = toFormat == 1 ? kPersonalLength : kOrganisationLength;
  return number.size() == wanted ? number : QString();
}

bool TSsnRulesNORImpl::BirthDate(const QString& number, int format, QDate& date) const {
  date = QDate();
  const QString digits = PersonalDigits(Convert(format, number, 1));
  if (digits.isEmpty()) return false;
  // Digits 0-1 are the day, 2-3 the month, 4-5 the two-digit year and 6-8 the individual number
  // that picks the century.
  const std::optional<int> year = BirthYear(ssn::ReadNumber(digits, 6, 3), ssn::ReadNumber(digits, 4, 2));
  if (!year) return false;
  const QDate coded(*year, ssn::ReadNumber(digits, 2, 2), ssn::ReadNumber(digits, 0, 2));
  if (!coded.isValid()) return false;
  date = coded;
  return true;
}

}  // namespace jov
