/*
 * Checks and converts Swedish personal and organisation numbers. NormaliseToShortForm brings every
 * accepted input to "YYMMDD-NNNN" and checks it with Luhn. Validate then returns that short form,
 * or expands it with ShortToLongForm for format 2. Centuries and the '+' sign depend on the
 * current year from Today(), so the same short number can expand differently as time passes.
 */
#include "shared/identity/SsnRulesSVEImpl.h"

#include "platform/clock/Clock.h"
#include "shared/identity/SsnDigits.h"

namespace jov {
namespace {

constexpr qsizetype kShortLength = 11;
constexpr qsizetype kLongLength = 12;
constexpr qsizetype kSignIndex = 6;
const QString kOrganisationCentury = QStringLiteral("16");

int CurrentYear() { return Today().year(); }

bool IsSign(QChar c) { return c == u'-' || c == u'+'; }

// The short form "YYMMDD-NNNN" with digits where digits belong.
bool HasShortLayout(const QString& number) {
  return number.size() == kShortLength && IsSign(number[kSignIndex]) &&
         ssn::AllDigits(QStringView(number).left(kSignIndex)) &&
         ssn::AllDigits(QStringView(number).mid(kSignIndex + 1));
}

// The sign for a person born in the given year: "+" from the 100th year on.
QChar SignForYear(int year) { return CurrentYear() - year >= 100 ? u'+' : u'-'; }

// Luhn over the ten digits of the short form, the last being the check digit.
bool LuhnFits(const QString& number) {
  if (!HasShortLayout(number)) return false;
  QString digits = number;
  digits.remove(kSignIndex, 1);
  int sum = 0;
  // Digits at even indices 0 to 8 are doubled, and a result above 9 loses 9, so 7 becomes 14 and
  // then 5. Digit 9 is the check digit and must bring the total to a multiple of ten.
  for (qsizetype i = 0; i < 9; ++i) {
    int value = ssn::DigitAt(digits, i);
    if (i % 2 == 0) {
      value *= 2;
      if (value > 9) value -= 9;
    }
    sum += value;
  }
  return (sum + ssn::DigitAt(digits, 9)) % 10 == 0;
}

}  // namespace

QString TSsnRulesSVEImpl::CountryName() const { return QStringLiteral("Sweden"); }

bool TSsnRulesSVEImpl::CanConvert(int fromFormat, int toFormat) const {
  const auto known = [](int format) { return format == 1 || format == 2; };
  return known(fromFormat) && known(toFormat);
}

QString TSsnRulesSVEImpl::FormatMask(int format) const {
  switch (format) {
    case 1:
      return QStringLiteral("ÅÅMMDD-XXXX");
    case 2:
      return QStringLiteral("SSÅÅMMDDXXXX");
    default:
      return {};
  }
}

int TSsnRulesSVEImpl::MaxLength(int /*format*/) const { return 12; }

QString TSsnRulesSVEImpl::ValidChars() const { return QStringLiteral("0123456789-+"); }

std::optional<QString> TSsnRulesSVEImpl::NormaliseToShortForm(QString number) {
  number.remove(u' ');
  if (number.size() == kLongLength) {
    // A long number beginning "16" is an organisation and always gets '-'. Any other gets '+' only
    // when its four-digit year lies 100 or more years before the current one.
    if (number.startsWith(kOrganisationCentury)) {
      number = number.mid(2, 6) + u'-' + number.mid(8, 4);
    } else {
      const int year = ssn::ReadNumber(number, 0, 4);
      if (year < 0) return std::nullopt;
      number = number.mid(2, 6) + SignForYear(year) + number.mid(8, 4);
    }
  }
  if (!number.contains(u'-') && !number.contains(u'+')) {
    // The empty text passes unchanged without a Luhn check, so Validate reports it as valid and
    // leaves it empty.
    if (number.isEmpty()) return number;
    // Ten bare digits get the '-' sign, so an unsigned number counts as a person younger than 100.
    if (number.size() != 10 || !ssn::AllDigits(number)) return std::nullopt;
    number.insert(kSignIndex, u'-');
  }
  if (!LuhnFits(number)) return std::nullopt;
  return number;
}

bool TSsnRulesSVEImpl::Validate(QString& number, int format) const {
  const std::optional<QString> shortForm = NormaliseToShortForm(number);
  if (!shortForm) {
    number.clear();
    return false;
  }
  // Any format other than 2 receives the short form.
  number = format == 2 ? ShortToLongForm(*shortForm) : *shortForm;
  return true;
}

bool TSsnRulesSVEImpl::IsOrganisation(const QString& number, int format) const {
  if (format != 1 && format != 2) return false;
  QString copy = number;
  if (!Validate(copy, format)) return false;
  const qsizetype monthTens = format == 1 ? 2 : 4;
  // A month tens digit above 1, meaning a month field of 20 or more, marks an organisation. The
  // size guard keeps an empty validated number from being indexed.
  return monthTens < copy.size() && copy[monthTens] > u'1';
}

int TSsnRulesSVEImpl::Gender(const QString& number, int format) const {
  if (format != 1 && format != 2) return 0;
  QString copy = number;
  if (!Validate(copy, format) || IsOrganisation(copy, format)) return 0;
  // Index 9 in the short form and index 10 in the long form are both the third of the four final
  // digits; odd gives 1.
  const qsizetype genderDigit = format == 1 ? 9 : 10;
  return genderDigit < copy.size() && ssn::IsOddDigit(copy[genderDigit]) ? 1 : 0;
}

bool TSsnRulesSVEImpl::BirthDate(const QString& number, int format, QDate& date) const {
  date = QDate();
  QString longForm;
  if (format == 1)
    longForm = Convert(1, number, 2);
  else if (format == 2)
    longForm = number;
  // Only formats 1 and 2 reach here with text. A short number is expanded without a Luhn check,
  // and an organisation's month of 20 or more makes the date invalid.
  if (longForm.size() != kLongLength || !ssn::AllDigits(longForm)) return false;
  const QDate coded(ssn::ReadNumber(longForm, 0, 4), ssn::ReadNumber(longForm, 4, 2),
                    ssn::ReadNumber(longForm, 6, 2));
  if (!coded.isValid()) return false;
  date = coded;
  return true;
}

QString TSsnRulesSVEImpl::Convert(int fromFormat, const QString& number, int toFormat) const {
  if (!CanConvert(fromFormat, toFormat)) return {};
  if (fromFormat == toFormat) return number;
  return fromFormat == 1 ? ShortToLongForm(number) : LongToShortForm(number);
}

QString TSsnRulesSVEImpl::ShortToLongForm(const QString& number) const {
  if (!HasShortLayout(number)) return {};
  const int twoDigitYear = ssn::ReadNumber(number, 0, 2);
  const int currentYear = CurrentYear();
  // base starts as the first year of the current century and moves back one century when the
  // two-digit year lies ahead of the current one. For example, with the current year ending in 24,
  // 30 maps to the previous century and 10 to this one. A '+' sign takes off one more century and
  // wins over the organisation rule.
  int base = currentYear / 100 * 100;
  if (twoDigitYear > currentYear % 100) base -= 100;
  int year = 0;
  if (number[kSignIndex] == u'+')
    year = twoDigitYear + base - 100;
  else if (IsOrganisation(number, 1))
    year = twoDigitYear + 1600;
  else
    year = twoDigitYear + base;
  return QString::number(year) + number.mid(2, 4) + number.mid(kSignIndex + 1, 4);
}

QString TSsnRulesSVEImpl::LongToShortForm(const QString& number) {
  if (number.size() != kLongLength || !ssn::AllDigits(number)) return {};
  const QChar sign =
      number.startsWith(kOrganisationCentury) ? QChar(u'-') : SignForYear(ssn::ReadNumber(number, 0, 4));
  return number.mid(2, 6) + sign + number.mid(8, 4);
}

}  // namespace jov
