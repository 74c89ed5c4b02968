#include "shared/identity/SsnRulesSVEImpl.h"

#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

namespace jov {
namespace {

// Every case runs on 15 June 2025, so the "+" sign and the century depend on nothing else.
class SwedishRules : public ::testing::Test {
 protected:
  ScopedClock clock_{QDateTime(QDate(2025, 6, 15), QTime(12, 0))};
  TSsnRulesSVEImpl rules_;
};

struct ValidCase {
  const char* input;
  const char* shortForm;
  const char* longForm;
};

TEST_F(SwedishRules, AcceptsTypedFormsAndNormalisesThem) {
  const ValidCase cases[] = {
      {"8112189876", "811218-9876", "198112189876"},
      {"811218-9876", "811218-9876", "198112189876"},
      {" 81 1218 98 76 ", "811218-9876", "198112189876"},
      {"811218 - 9876", "811218-9876", "198112189876"},
      {"198112189876", "811218-9876", "198112189876"},
      {"1981 1218 9876", "811218-9876", "198112189876"},
      {"8112180040", "811218-0040", "198112180040"},    // check digit 0: the sum is a multiple of 10
      {"191212121212", "121212+1212", "191212121212"},  // 113 years before the clock's year
      {"121212+1212", "121212+1212", "191212121212"},
      {"192506151238", "250615+1238", "192506151238"},  // exactly 100 years: "+"
      {"192606151237", "260615-1237", "192606151237"},  // 99 years: "-"
      {"5560360793", "556036-0793", "165560360793"},    // organisation
      {"165560360793", "556036-0793", "165560360793"},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.input);
    const QString input = QString::fromUtf8(c.input);
    QString number = input;
    ASSERT_TRUE(rules_.Validate(number, 1));
    EXPECT_EQ(number, QString::fromUtf8(c.shortForm));
    number = input;
    ASSERT_TRUE(rules_.Validate(number, 2));
    EXPECT_EQ(number, QString::fromUtf8(c.longForm));
    number = input;
    int format = -1;
    ASSERT_TRUE(rules_.ValidateAny(number, format));
    EXPECT_EQ(format, 1);
    EXPECT_EQ(number, QString::fromUtf8(c.shortForm));
  }
}

TEST_F(SwedishRules, RejectsMalformedNumbersAndEmptiesThem) {
  const char* const cases[] = {
      "811218-9877",     // check digit one above the Luhn value
      "811218-9875",     // one below
      "8112189877",      // the same without the sign
      "81121-89876",     // sign at another position
      "8112189-876",     //
      "811218*9876",     // no sign at all at position 7
      "811218987",       // 9 digits
      "81121898761",     // 11 digits
      "8112189876123",   // 13 digits
      "19811218-9876",   // the long form with a sign
      "81121a9876",      // a letter
      "811218-98a6",     //
      "0101901e23",      // reads as a floating-point number, but is none
      "8112189e76",      //
      "19a112189876",    // a letter in the year of the long form
      "+811218987",      // a leading sign
      "811218/9876",     // a path separator where the sign belongs
      "../811218-9876",  //
      "\xef\xbc\x98\xef\xbc\x91\xef\xbc\x91\xef\xbc\x92\xef\xbc\x91\xef\xbc\x98\xef\xbc\x99\xef\xbc\x98\xef"
      "\xbc\x97\xef\xbc\x96",  // full-width digits
      "\xd9\xa8\xd9\xa1\xd9\xa1\xd9\xa2\xd9\xa1\xd9\xa8\xd9\xa9\xd9\xa8\xd9\xa7\xd9\xa6",  // Arabic-Indic
                                                                                           // digits
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    for (int format : {1, 2}) {
      QString number = QString::fromUtf8(c);
      EXPECT_FALSE(rules_.Validate(number, format));
      EXPECT_TRUE(number.isEmpty());
    }
    QString number = QString::fromUtf8(c);
    int format = 7;
    EXPECT_FALSE(rules_.ValidateAny(number, format));
    EXPECT_TRUE(number.isEmpty());
    EXPECT_EQ(format, 0);
  }
}

TEST_F(SwedishRules, EmptyTextPassesValidation) {
  QString number = QStringLiteral("   ");
  EXPECT_TRUE(rules_.Validate(number, 1));
  EXPECT_TRUE(number.isEmpty());
}

TEST_F(SwedishRules, SignFollowsTheClockYear) {
  QString number = QStringLiteral("192606151237");
  ASSERT_TRUE(rules_.Validate(number, 1));
  EXPECT_EQ(number, QStringLiteral("260615-1237"));

  clock_.Set(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
  number = QStringLiteral("192606151237");
  ASSERT_TRUE(rules_.Validate(number, 1));
  EXPECT_EQ(number, QStringLiteral("260615+1237"));
}

struct ConvertCase {
  int from;
  const char* number;
  int to;
  const char* expected;
};

TEST_F(SwedishRules, ConvertsBetweenFormats) {
  const ConvertCase cases[] = {
      {1, "811218-9876", 2, "198112189876"},
      {1, "811218+9876", 2, "188112189876"},  // "+" is one century earlier
      {1, "250615-1238", 2, "202506151238"},  // two-digit year equal to the clock's: this century
      {1, "260615-1237", 2, "192606151237"},  // above it: the last century
      {1, "250615+1238", 2, "192506151238"},
      {1, "556036-0793", 2, "165560360793"},  // organisation: century 16
      {1, "556036-0794", 2, "195560360794"},  // a wrong check digit makes it no organisation
      {1, "811218*9876", 2, ""},              // no sign
      {1, "8112189876", 2, ""},               // not in format 1
      {1, "81121a-9876", 2, ""},              //
      {1, "", 2, ""},                         //
      {2, "198112189876", 1, "811218-9876"},
      {2, "191212121212", 1, "121212+1212"},
      {2, "192506151238", 1, "250615+1238"},
      {2, "192606151237", 1, "260615-1237"},
      {2, "165560360793", 1, "556036-0793"},
      {2, "", 1, ""},
      {2, "19811218987", 1, ""},   // too short
      {2, "19811218987x", 1, ""},  //
      {1, "811218-9876", 1, "811218-9876"},
      {2, "198112189876", 2, "198112189876"},
      {1, "811218-9876", 3, ""},
      {0, "811218-9876", 1, ""},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.number << " " << c.to);
    EXPECT_EQ(rules_.CanConvert(c.from, c.to), (c.from == 1 || c.from == 2) && (c.to == 1 || c.to == 2));
    EXPECT_EQ(rules_.Convert(c.from, QString::fromUtf8(c.number), c.to), QString::fromUtf8(c.expected));
  }
}

struct PersonCase {
  const char* number;
  int format;
  bool organisation;
  int gender;
  QDate birth;  // null: no birth date
};

TEST_F(SwedishRules, OrganisationGenderAndBirthDate) {
  const PersonCase cases[] = {
      {"811218-9876", 1, false, 1, QDate(1981, 12, 18)},  // gender digit 7
      {"198112189876", 2, false, 1, QDate(1981, 12, 18)},
      {"8112189876", 1, false, 1, QDate()},  // valid, but BirthDate reads only the normalised form
      {"121212+1212", 1, false, 1, QDate(1912, 12, 12)},
      {"121212-1212", 1, false, 1, QDate(2012, 12, 12)},
      {"811218-0040", 1, false, 0, QDate(1981, 12, 18)},  // gender digit 4
      {"198112180040", 2, false, 0, QDate(1981, 12, 18)},
      {"640823-3234", 1, false, 1, QDate(1964, 8, 23)},
      {"550101-1232", 1, false, 1, QDate(1955, 1, 1)},
      {"556036-0793", 1, true, 0, QDate()},  // month field 60: no date
      {"165560360793", 2, true, 0, QDate()},
      {"811218-9877", 1, false, 0, QDate(1981, 12, 18)},  // invalid, yet the date is read
      {"811318-9876", 1, false, 0, QDate()},              // month 13
      {"811218-9876", 3, false, 0, QDate()},              // unknown format
      {"", 1, false, 0, QDate()},
  };
  for (const PersonCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " format " << c.format);
    const QString number = QString::fromUtf8(c.number);
    EXPECT_EQ(rules_.IsOrganisation(number, c.format), c.organisation);
    EXPECT_EQ(rules_.Gender(number, c.format), c.gender);
    QDate date(2000, 1, 1);
    EXPECT_EQ(rules_.BirthDate(number, c.format, date), c.birth.isValid());
    EXPECT_EQ(date, c.birth);
  }
}

TEST_F(SwedishRules, Constants) {
  EXPECT_EQ(rules_.CountryName(), QStringLiteral("Sweden"));
  EXPECT_EQ(rules_.LocaleId(), 1053);
  EXPECT_EQ(rules_.FormatCount(), 2);
  EXPECT_EQ(rules_.FormatMask(1), QStringLiteral("ÅÅMMDD-XXXX"));
  EXPECT_EQ(rules_.FormatMask(2), QStringLiteral("SSÅÅMMDDXXXX"));
  EXPECT_TRUE(rules_.FormatMask(3).isEmpty());
  EXPECT_EQ(rules_.MaxLength(1), 12);
  EXPECT_EQ(rules_.ValidChars(), QStringLiteral("0123456789-+"));
}

}  // namespace
}  // namespace jov
