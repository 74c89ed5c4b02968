/*
 * Digit helpers from which the country rule sets build their checks; a missing or bad digit is
 * reported as -1 instead of raising.
 */
#include "shared/identity/SsnDigits.h"

namespace jov::ssn {

bool AllDigits(QStringView text) {
  for (QChar c : text)
    if (!IsDigit(c)) return false;
  return true;
}

int DigitAt(QStringView text, qsizetype index) {
  if (index < 0 || index >= text.size() || !IsDigit(text[index])) return -1;
  return text[index].unicode() - u'0';
}

int ReadNumber(QStringView text, qsizetype index, qsizetype count) {
  // A range past the end also gives -1, so callers need no length check first.
  if (index < 0 || count <= 0 || index + count > text.size()) return -1;
  int value = 0;
  for (qsizetype i = index; i < index + count; ++i) {
    const int digit = DigitAt(text, i);
    if (digit < 0) return -1;
    value = value * 10 + digit;
  }
  return value;
}

int WeightedSum(QStringView digits, std::initializer_list<int> weights) {
  int sum = 0;
  qsizetype i = 0;
  // A missing digit adds weight times -1, which is why the text must hold enough digits.
  for (int weight : weights) sum += weight * DigitAt(digits, i++);
  return sum;
}

bool Modulus11Check(int weightedSum, int checkDigit) {
  const int remainder = weightedSum % 11;
  if (remainder == 1) return false;
  // E.g. a sum of 30 leaves 8, so the check digit must be 3.
  return checkDigit == (remainder == 0 ? 0 : 11 - remainder);
}

bool IsOddDigit(QChar c) { return IsDigit(c) && (c.unicode() - u'0') % 2 == 1; }

bool ValidatePersonOrOrganisation(QString& number, int format, bool (*checkPerson)(QString&),
                                  bool (*checkOrganisation)(QString&)) {
  // Each check works on a fresh copy, so a failed person check cannot hand a changed number on to
  // the organisation check.
  QString copy = number;
  if (format != 2 && checkPerson(copy)) {
    number = copy;
    return true;
  }
  copy = number;
  if (format != 1 && checkOrganisation(copy)) {
    number = copy;
    return true;
  }
  number.clear();
  return false;
}

}  // namespace jov::ssn
