#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <initializer_list>

// Small readers shared by the identity-number rules. Only the ASCII digits 0-9 count as digits:
// signs, exponents, blanks and other scripts' digits never pass as part of a number.
namespace jov::ssn {

inline bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool AllDigits(QStringView text);

// The value of the digit at a 0-based index, or -1 when there is none or it is not a digit.
int DigitAt(QStringView text, qsizetype index);

// The decimal value of count characters from a 0-based index, or -1 unless all are digits.
int ReadNumber(QStringView text, qsizetype index, qsizetype count);

// The sum of the first weights.size() digits of text, each times its weight; text must hold
// digits only and be long enough.
int WeightedSum(QStringView digits, std::initializer_list<int> weights);

// The modulus-11 check: with R = weightedSum mod 11, R must not be 1 and the check digit must
// be 0 for R = 0, else 11 - R.
bool Modulus11Check(int weightedSum, int checkDigit);

// Format 1 takes only a person's number, format 2 only an organisation's, any other either, a
// person's first; each check normalises its copy. A number that fails is emptied.
bool ValidatePersonOrOrganisation(QString& number, int format, bool (*checkPerson)(QString&),
                                  bool (*checkOrganisation)(QString&));

// The gender test: True for an odd digit.
bool IsOddDigit(QChar c);

}  // namespace jov::ssn
