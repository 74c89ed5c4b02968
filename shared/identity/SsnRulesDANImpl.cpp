#include "shared/identity/SsnRulesDANImpl.h"

#include "shared/identity/SsnDigits.h"

namespace jov {
namespace {

constexpr qsizetype kPersonalLength = 11;  // "DDMMYY NNNN"
constexpr qsizetype kCompanyLength = 8;
constexpr qsizetype kSeparatorIndex = 6;

// The ten digits of a number in the personal form, or empty when it is not in that form.
QString PersonalDigits(const QString& number) {
  if (number.size() != kPersonalLength || number[kSeparatorIndex] != u' ') return {};
  QString digits = number;
  digits.remove(kSeparatorIndex, 1);
  return ssn::AllDigits(digits) ? digits : QString();
}

// The birth year after the published table: the seventh digit and the two-digit year give the
// century.
int BirthYear(int seventhDigit, int twoDigitYear) {
  if (seventhDigit <= 3) return 1900 + twoDigitYear;
  if (seventhDigit == 4 || seventhDigit == 9) return (twoDigitYear <= 36 ? 2000 : 1900) + twoDigitYear;
  return (twoDigitYear <= 57 ? 2000 : 1800) + twoDigitYear;
}

// The birth date of ten digits DDMMYYNNNN; null when the digits code no real date.
QDate CodedBirthDate(const QString& digits) {
  const int year = BirthYear(ssn::DigitAt(digits, 6), ssn::ReadNumber(digits, 4, 2));
  return QDate(year, ssn::ReadNumber(digits, 2, 2), ssn::ReadNumber(digits, 0, 2));
}

bool CheckPersonal(QString& number) {
  number.remove(u' ');
  number.remove(u'-');
  if (number.size() != 10 || !ssn::AllDigits(number) || !CodedBirthDate(number).isValid()) return false;
  number.insert(kSeparatorIndex, u' ');
  return true;
}

bool CheckCompany(QString& number) {
  number.remove(u' ');
  if (number.size() != kCompanyLength || !ssn::AllDigits(number)) return false;
  return ssn::Modulus11Check(ssn::WeightedSum(number, {2, 7, 6, 5, 4, 3, 2}), ssn::DigitAt(number, 7));
}

}  // namespace

QString TSsnRulesDANImpl::CountryName() const { return QStringLiteral("Denmark"); }

bool TSsnRulesDANImpl::CanConvert(int fromFormat, int toFormat) const {
  return !((fromFormat == 1 && toFormat == 2) || (fromFormat == 2 && toFormat == 1));
}

QString TSsnRulesDANImpl::FormatMask(int format) const {
  switch (format) {
    case 1:
      return QStringLiteral("DDMMYY NNNN");
    case 2:
      return QStringLiteral("NNNNNNNN");
    default:
      return {};
  }
}

int TSsnRulesDANImpl::MaxLength(int format) const { return format == 2 ? kCompanyLength : kPersonalLength; }

QString TSsnRulesDANImpl::ValidChars() const { return QStringLiteral("0123456789-"); }

bool TSsnRulesDANImpl::Validate(QString& number, int format) const {
  return ssn::ValidatePersonOrOrganisation(number, format, CheckPersonal, CheckCompany);
}

bool TSsnRulesDANImpl::IsOrganisation(const QString& number, int format) const {
  QString copy = number;
  if (!Validate(copy, format)) return false;
  if (format == 2) return true;
  return format == 3 && copy.size() == kCompanyLength;
}

int TSsnRulesDANImpl::Gender(const QString& number, int format) const {
  QString copy = number;
  if (!Validate(copy, format) || copy.size() != kPersonalLength) return 0;
  return ssn::IsOddDigit(copy[10]) ? 1 : 0;
}

QString TSsnRulesDANImpl::Convert(int /*fromFormat*/, const QString& number, int /*toFormat*/) const {
  return number;
}

bool TSsnRulesDANImpl::BirthDate(const QString& number, int format, QDate& date) const {
  date = QDate();
  // Only the normalised personal form codes a date; a company number never does.
  const QString digits = PersonalDigits(Convert(format, number, 1));
  if (digits.isEmpty()) return false;
  const QDate coded = CodedBirthDate(digits);
  if (!coded.isValid()) return false;
  date = coded;
  return true;
}

}  // namespace jov
