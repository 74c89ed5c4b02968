/*
 * Checks the Norwegian and Danish rule sets against tables of typed inputs. It covers validation
 * that rewrites the number in place, the format ValidateAny reports, organisation and gender
 * classification, birth dates with their century rules, conversion between formats, and fixed
 * constants. Format 1 is the personal form, 2 the organisation form, and 3 accepts either kind.
 * Each table row is wrapped in SCOPED_TRACE, so a failure names its country, input and format. The
 * fixture pins the clock, so no result can depend on the day the tests run.
 */
#include "shared/identity/SsnRulesDANImpl.h"
#include "shared/identity/SsnRulesNORImpl.h"

#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

namespace jov {
namespace {

// A fixed clock: none of these rules may depend on the current date.
class NordicRules : public ::testing::Test {
 protected:
  // Declared before the rule objects, so it is constructed before them and destroyed after them,
  // and every test sees 15 June 2025.
  ScopedClock clock_{QDateTime(QDate(2025, 6, 15), QTime(12, 0))};
  // Plain members, so each test gets fresh rule sets; later tables refer to them through ISsnRules
  // pointers.
  TSsnRulesNORImpl norway_;
  TSsnRulesDANImpl denmark_;
};

// One row holds the text typed, the format asked for, and the text Validate must leave behind in
// the same string.
struct ValidateCase {
  const char* input;
  int format;
  const char* expected;  // null: invalid
};

// Validate rewrites its argument, so the same QString is checked twice: first for the return
// value, then for its new content. An invalid number must come back as an empty string, not
// unchanged.
void CheckValidate(const ISsnRules& rules, const ValidateCase& c) {
  SCOPED_TRACE(testing::Message() << rules.CountryName().toStdString() << " \"" << c.input << "\" format "
                                  << c.format);
  QString number = QString::fromUtf8(c.input);
  EXPECT_EQ(rules.Validate(number, c.format), c.expected != nullptr);
  EXPECT_EQ(number, QString::fromUtf8(c.expected ? c.expected : ""));
}

// Personal numbers are eleven digits, normalised to six digits, a blank and five digits. Blanks
// anywhere are dropped, and a "-" after the sixth digit is kept. A digit off by one fails either
// check, and so does a check that computes to 10. Organisation numbers are nine digits beginning
// with 8 or 9 and come back without blanks. Format 3 takes either kind and normalises it as its
// own format.
TEST_F(NordicRules, NorwegianValidation) {
  const ValidateCase cases[] = {
      {"15058512343", 1, "150585 12343"},
      {"150585 12343", 1, "150585 12343"},
      {"150585-12343", 1, "150585-12343"},  // the form with "-" keeps it
      {" 1505 85 123 43", 1, "150585 12343"},
      {"15058512343", 3, "150585 12343"},
      {"15058512343", 2, nullptr},
      {"01018549928", 1, "010185 49928"},
      {"15058512344", 1, nullptr},    // second check digit off by one
      {"15058512353", 1, nullptr},    // first check digit off by one
      {"15058510500", 1, nullptr},    // first check computes to 10
      {"15058510509", 1, nullptr},    //
      {"15058510090", 1, nullptr},    // second check computes to 10
      {"1505851234", 1, nullptr},     // 10 digits
      {"150585123434", 1, nullptr},   // 12 digits without a separator
      {"150585/12343", 1, nullptr},   //
      {"1505851e343", 1, nullptr},    //
      {"150585 1234a", 1, nullptr},   //
      {"15058-512343", 1, nullptr},   // separator elsewhere
      {"923456783", 2, "923456783"},  // organisation
      {"923 456 783", 2, "923456783"},
      {"923456783", 3, "923456783"},
      {"812345672", 2, "812345672"},
      {"923456783", 1, nullptr},
      {"923456784", 2, nullptr},   // check digit off by one
      {"700000001", 2, nullptr},   // check fits, but organisation numbers begin with 8 or 9
      {"92345678", 2, nullptr},    //
      {"9234567830", 2, nullptr},  //
      {"923-456783", 3, nullptr},  //
      {"", 3, nullptr},
  };
  for (const ValidateCase& c : cases) CheckValidate(norway_, c);
}

// Danish personal numbers are ten digits, normalised to six digits, a blank and four. Blanks and
// "-" may stand anywhere and are all dropped. The first six digits must be a real date, and the
// century comes from the seventh digit together with the year. So 290200 with seventh digit 4 is
// read as 2000 and passes, while seventh digit 1 makes it 1900 and fails. Company numbers are
// eight digits with a modulus-11 check; blanks are allowed in them but "-" is not.
TEST_F(NordicRules, DanishValidation) {
  const ValidateCase cases[] = {
      {"0101901234", 1, "010190 1234"},
      {"010190-1234", 1, "010190 1234"},
      {"01-01-90 12-34", 1, "010190 1234"},  // blanks and "-" anywhere
      {" 0101901234 ", 3, "010190 1234"},
      {"2902961234", 1, "290296 1234"},  // 29 February of a leap year
      {"2902004000", 1, "290200 4000"},  // seventh digit 4: 2000, a leap year
      {"2902001234", 1, nullptr},        // seventh digit 1: 1900, no leap year
      {"2902971234", 1, nullptr},        //
      {"3104901234", 1, nullptr},        // 31 April
      {"3201901234", 1, nullptr},        //
      {"0113901234", 1, nullptr},        // month 13
      {"0001901234", 1, nullptr},        // day 0
      {"0101901e23", 1, nullptr},        // reads as a floating-point number, but is none
      {"01019012e3", 1, nullptr},        //
      {"+101901234", 1, nullptr},        //
      {"010190/1234", 1, nullptr},       //
      {"010190123", 1, nullptr},         // 9 digits
      {"01019012345", 1, nullptr},       // 11 digits
      {"0101901234", 2, nullptr},        //
      {"12345674", 2, "12345674"},       // company number
      {"1234 5674", 2, "12345674"},
      {"12345674", 3, "12345674"},
      {"29911347", 2, "29911347"},
      {"12345674", 1, nullptr},
      {"12345675", 2, nullptr},   // check digit off by one
      {"11122230", 2, nullptr},   // check computes to 10
      {"11122239", 2, nullptr},   //
      {"1234-5674", 2, nullptr},  // "-" is no blank in a company number
      {"1234567", 2, nullptr},    //
      {"", 3, nullptr},
  };
  for (const ValidateCase& c : cases) CheckValidate(denmark_, c);
}

// Each row carries its own rule set, so one table covers both countries. Expected is compared
// directly, so invalid rows spell out "".
struct AnyCase {
  const ISsnRules* rules;
  const char* input;
  int format;  // 0: invalid
  const char* expected;
};

TEST_F(NordicRules, ValidateAnyReportsPersonalAsFormatOneAndOrganisationAsTwo) {
  const AnyCase cases[] = {
      {&norway_, "15058512343", 1, "150585 12343"},
      {&norway_, "923456783", 2, "923456783"},
      {&norway_, "15058512344", 0, ""},
      {&denmark_, "0101901234", 1, "010190 1234"},
      {&denmark_, "12345674", 2, "12345674"},
      {&denmark_, "12345675", 0, ""},
  };
  for (const AnyCase& c : cases) {
    SCOPED_TRACE(c.input);
    QString number = QString::fromUtf8(c.input);
    // Starts at -1, which no row expects, so every row proves ValidateAny wrote the out-parameter,
    // including the 0 on failure.
    int format = -1;
    EXPECT_EQ(c.rules->ValidateAny(number, format), c.format != 0);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(number, QString::fromUtf8(c.expected));
  }
}

// Gender is expected as 1 for an odd gender digit and 0 otherwise. The 0 also covers invalid
// numbers and organisations.
struct ClassifyCase {
  const ISsnRules* rules;
  const char* number;
  int format;
  bool organisation;
  int gender;
};

// Both calls check the number against the given format first. A personal number asked as format 2,
// or a number failing its checks, is neither an organisation nor gendered. Norway reads gender
// from the ninth digit: in 150585 12343 it is 3, which is odd, so the result is 1. Denmark reads
// the last digit. Format 3 also accepts the compact Norwegian form.
TEST_F(NordicRules, OrganisationAndGender) {
  const ClassifyCase cases[] = {
      {&norway_, "150585 12343", 1, false, 1},  // gender digit 3
      {&norway_, "15058512343", 3, false, 1},
      {&norway_, "150585 12343", 2, false, 0},  // not valid as an organisation
      {&norway_, "15058512424", 1, false, 0},   // gender digit 4
      {&norway_, "15058512344", 1, false, 0},   // invalid
      {&norway_, "923456783", 2, true, 0},
      {&norway_, "923456783", 3, true, 0},
      {&norway_, "923456783", 1, false, 0},
      {&norway_, "923456784", 2, false, 0},
      {&denmark_, "010190 1235", 1, false, 1},  // last digit odd
      {&denmark_, "0101901234", 1, false, 0},
      {&denmark_, "0101901235", 3, false, 1},
      {&denmark_, "3104901235", 1, false, 0},  // invalid date
      {&denmark_, "12345674", 2, true, 0},
      {&denmark_, "12345674", 3, true, 0},
      {&denmark_, "12345674", 1, false, 0},
      {&denmark_, "12345675", 2, false, 0},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rules->CountryName().toStdString() << " " << c.number << " format "
                                    << c.format);
    const QString number = QString::fromUtf8(c.number);
    EXPECT_EQ(c.rules->IsOrganisation(number, c.format), c.organisation);
    EXPECT_EQ(c.rules->Gender(number, c.format), c.gender);
  }
}

// Expected also decides the return value: a null date means BirthDate must return false.
struct BirthCase {
  const ISsnRules* rules;
  const char* number;
  int format;
  QDate expected;  // null: no birth date
};

// BirthDate accepts only the normalised layout, with Norway also taking its "-" form. Norway
// derives the century from digits 7 to 9 and the two-digit year. For example, 010160 50012 has 500
// and year 60, which falls in the 500-749 band from year 54 on, giving 1860. Some band and year
// pairs were never issued and give no date. Denmark uses the seventh digit: 4 and 9 mean 20xx up
// to year 36, 5 to 8 mean 20xx up to 57 and 18xx after that, and otherwise the year is 19xx.
TEST_F(NordicRules, BirthDateCenturies) {
  const BirthCase cases[] = {
      // Norway: the individual number (digits 7 to 9) and the year give the century.
      {&norway_, "010185 49928", 1, QDate(1985, 1, 1)},
      {&norway_, "010160 50012", 1, QDate(1860, 1, 1)},
      {&norway_, "010110 50081", 1, QDate(2010, 1, 1)},
      {&norway_, "010100 00000", 1, QDate(1900, 1, 1)},
      {&norway_, "010199 49900", 1, QDate(1999, 1, 1)},
      {&norway_, "010139 99900", 1, QDate(2039, 1, 1)},
      {&norway_, "010145 90001", 1, QDate(1945, 1, 1)},  // 900-999 from year 40 on: 19xx
      {&norway_, "010140 99900", 1, QDate(1940, 1, 1)},
      {&norway_, "010154 74943", 1, QDate(1854, 1, 1)},  // 500-749 from year 54 on: 18xx
      {&norway_, "010153 74900", 1, QDate()},            // not issued
      {&norway_, "010145 75053", 1, QDate()},            // 750-899 from year 40 on: not issued
      {&norway_, "010140 60029", 1, QDate()},            //
      {&norway_, "010185-49928", 1, QDate(1985, 1, 1)},
      {&norway_, "010185 49928", 3, QDate(1985, 1, 1)},
      {&norway_, "310485 49900", 1, QDate()},  // 31 April
      {&norway_, "01018549928", 1, QDate()},   // not the normalised form
      {&norway_, "010185 4992x", 1, QDate()},  //
      {&norway_, "923456783", 2, QDate()},     // organisation
      {&norway_, "923456783", 3, QDate()},
      // Denmark: the seventh digit and the year give the century.
      {&denmark_, "010190 1234", 1, QDate(1990, 1, 1)},
      {&denmark_, "010185 4999", 1, QDate(1985, 1, 1)},
      {&denmark_, "010160 5000", 1, QDate(1860, 1, 1)},
      {&denmark_, "010110 5000", 1, QDate(2010, 1, 1)},
      {&denmark_, "010136 3999", 1, QDate(1936, 1, 1)},
      {&denmark_, "010136 4000", 1, QDate(2036, 1, 1)},
      {&denmark_, "010137 4000", 1, QDate(1937, 1, 1)},
      {&denmark_, "010136 9000", 1, QDate(2036, 1, 1)},  // 9 up to year 36: 20xx
      {&denmark_, "010137 9000", 1, QDate(1937, 1, 1)},
      {&denmark_, "010157 8999", 1, QDate(2057, 1, 1)},
      {&denmark_, "010158 8999", 1, QDate(1858, 1, 1)},
      {&denmark_, "290200 4000", 1, QDate(2000, 2, 29)},
      {&denmark_, "290200 1234", 1, QDate()},  // 1900 had no 29 February
      {&denmark_, "0101901234", 1, QDate()},   // not the normalised form
      {&denmark_, "010190-1234", 1, QDate()},  //
      {&denmark_, "12345674", 2, QDate()},     // company number
      {&denmark_, "01019012", 2, QDate()},     // a company number that looks like a date
  };
  for (const BirthCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rules->CountryName().toStdString() << " " << c.number << " format "
                                    << c.format);
    // Starts on a valid date, so a failing row proves BirthDate cleared its output rather than
    // leaving it alone.
    QDate date(2000, 1, 1);
    EXPECT_EQ(c.rules->BirthDate(QString::fromUtf8(c.number), c.format, date), c.expected.isValid());
    EXPECT_EQ(date, c.expected);
  }
}

// An empty expected value marks both a conversion Convert refuses and an input it will not read.
struct ConvertCase {
  int from;
  const char* number;
  int to;
  const char* expected;
};

// Norway refuses only personal to organisation and the reverse. Convert returns the number
// unchanged when the target format can hold it, and "" otherwise. For example, format 3 to 1 keeps
// 150585 12343 but turns 923456783 into "". The input must already be normalised.
TEST_F(NordicRules, NorwegianConvert) {
  const ConvertCase cases[] = {
      {1, "150585 12343", 2, ""},  // person to organisation cannot be
      {2, "923456783", 1, ""},
      {1, "150585 12343", 1, "150585 12343"},
      {1, "150585 12343", 3, "150585 12343"},
      {2, "923456783", 3, "923456783"},
      {3, "150585 12343", 1, "150585 12343"},
      {3, "923456783", 1, ""},
      {3, "923456783", 2, "923456783"},
      {3, "150585 12343", 2, ""},
      {3, "15058512343", 1, ""},  // not normalised
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.number << " " << c.to);
    // The expected answer depends on the two formats alone, so it also covers pairs where Convert
    // then rejects the number.
    EXPECT_EQ(norway_.CanConvert(c.from, c.to), !((c.from == 1 && c.to == 2) || (c.from == 2 && c.to == 1)));
    EXPECT_EQ(norway_.Convert(c.from, QString::fromUtf8(c.number), c.to), QString::fromUtf8(c.expected));
  }
}

// Denmark refuses the same cross pairs as Norway, yet its Convert hands back the input unchanged
// even for them, where Norway returns "".
TEST_F(NordicRules, DanishConvertKeepsTheNumber) {
  EXPECT_FALSE(denmark_.CanConvert(1, 2));
  EXPECT_FALSE(denmark_.CanConvert(2, 1));
  EXPECT_TRUE(denmark_.CanConvert(1, 3));
  EXPECT_EQ(denmark_.Convert(1, QStringLiteral("010190 1234"), 2), QStringLiteral("010190 1234"));
  EXPECT_EQ(denmark_.Convert(2, QStringLiteral("12345674"), 1), QStringLiteral("12345674"));
}

// These values are what callers use to size and filter input. Norway allows 12 characters for
// format 1, format 3 and any unknown format, and 9 for format 2. A format beyond the count has an
// empty mask. Norway's valid characters include the blank and "+", while Denmark's are only digits
// and "-".
TEST_F(NordicRules, Constants) {
  EXPECT_EQ(norway_.CountryName(), QStringLiteral("Norway"));
  EXPECT_EQ(norway_.LocaleId(), 1044);
  EXPECT_EQ(norway_.FormatCount(), 3);
  EXPECT_EQ(norway_.FormatMask(1), QStringLiteral("DDMMYY NNNNN"));
  EXPECT_EQ(norway_.FormatMask(2), QStringLiteral("NNNNNNNNN"));
  EXPECT_EQ(norway_.FormatMask(3), QStringLiteral("Organ/Person"));
  EXPECT_TRUE(norway_.FormatMask(4).isEmpty());
  EXPECT_EQ(norway_.MaxLength(1), 12);
  EXPECT_EQ(norway_.MaxLength(2), 9);
  EXPECT_EQ(norway_.MaxLength(3), 12);
  EXPECT_EQ(norway_.MaxLength(9), 12);
  EXPECT_EQ(norway_.ValidChars(), QStringLiteral("0123456789-+ "));
  EXPECT_EQ(norway_.Reserved(), 0);

  EXPECT_EQ(denmark_.CountryName(), QStringLiteral("Denmark"));
  EXPECT_EQ(denmark_.LocaleId(), 1030);
  EXPECT_EQ(denmark_.FormatCount(), 2);
  EXPECT_EQ(denmark_.FormatMask(1), QStringLiteral("DDMMYY NNNN"));
  EXPECT_EQ(denmark_.FormatMask(2), QStringLiteral("NNNNNNNN"));
  EXPECT_TRUE(denmark_.FormatMask(3).isEmpty());
  EXPECT_EQ(denmark_.MaxLength(1), 11);
  EXPECT_EQ(denmark_.MaxLength(2), 8);
  EXPECT_EQ(denmark_.MaxLength(3), 11);
  EXPECT_EQ(denmark_.ValidChars(), QStringLiteral("0123456789-"));
}

}  // namespace
}  // namespace jov
