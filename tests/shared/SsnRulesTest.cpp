/*
 * Tests the shared pieces around the country rule sets. These are the modulus-11 helper, the
 * manager that maps a locale id to a rule set, the stub rule sets that know no number, and the
 * process-wide TSsnRules object, which holds the current locale and parses text into a TSsnNumber.
 * Tests on TSsnRules change global state, so they run in a fixture that restores the Swedish rules
 * afterwards.
 */
#include "shared/identity/SsnDigits.h"
#include "shared/identity/SsnNumber.h"
#include "shared/identity/SsnRuleManager.h"

#include "platform/Exception.h"
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace jov {
namespace {

// The check digit must equal 11 minus R, where R is the sum modulo 11. R = 0 needs 0, and R = 1
// has no fitting digit. For example, 13 leaves R = 2, so 9 fits, and 21 leaves R = 10, so 1 fits.
TEST(SsnModulus11, RemainderDecidesTheCheckDigit) {
  struct Case {
    int sum;
    int check;
    bool fits;
  };
  const Case cases[] = {
      {0, 0, true},   {22, 0, true},  {22, 1, false},   // R = 0: check digit 0
      {12, 0, false}, {12, 1, false}, {12, 10, false},  // R = 1: no check digit fits
      {13, 9, true},  {13, 8, false},                   // R = 2
      {21, 1, true},  {21, 0, false},                   // R = 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sum << " " << c.check);
    EXPECT_EQ(ssn::Modulus11Check(c.sum, c.check), c.fits);
  }
}

// Each known locale gets a rule set that reports the same locale id back. An unknown id such as
// 1031 or 0 gives a null pointer, not an exception.
TEST(SsnRuleManager, FindsTheRulesOfEachLocale) {
  struct Case {
    int lcid;
    const char* country;  // null: none
  };
  const Case cases[] = {
      {1053, "Sweden"},     {1044, "Norway"}, {1030, "Denmark"}, {1043, "Dutch"},
      {1033, "English US"}, {1031, nullptr},  {0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcid);
    const ISsnRulesPtr rules = TSsnRuleManager::GetInstance().FindByLocale(c.lcid);
    if (!c.country) {
      EXPECT_EQ(rules, nullptr);
      continue;
    }
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->CountryName(), QString::fromUtf8(c.country));
    EXPECT_EQ(rules->LocaleId(), c.lcid);
  }
}

// The rule sets for 1043 and 1033 define no formats, so every check fails. Validate and
// ValidateAny leave the text untouched yet still report format 0, BirthDate clears the date, and
// Convert returns its input.
TEST(SsnRuleManager, StubRuleSetsKnowNoNumber) {
  for (int lcid : {1043, 1033}) {
    SCOPED_TRACE(lcid);
    const ISsnRulesPtr rules = TSsnRuleManager::GetInstance().FindByLocale(lcid);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->FormatCount(), 0);
    EXPECT_EQ(rules->MaxLength(1), 0);
    EXPECT_TRUE(rules->FormatMask(1).isEmpty());
    EXPECT_TRUE(rules->ValidChars().isEmpty());
    EXPECT_FALSE(rules->CanConvert(1, 1));

    const QString typed = QStringLiteral("8112189876");
    QString number = typed;
    EXPECT_FALSE(rules->Validate(number, 1));
    EXPECT_EQ(number, typed);
    int format = 5;
    EXPECT_FALSE(rules->ValidateAny(number, format));
    EXPECT_EQ(number, typed);
    EXPECT_EQ(format, 0);

    EXPECT_FALSE(rules->IsOrganisation(typed, 1));
    EXPECT_EQ(rules->Gender(typed, 1), 0);
    QDate date(1981, 12, 18);
    EXPECT_FALSE(rules->BirthDate(typed, 1, date));
    EXPECT_FALSE(date.isValid());
    EXPECT_EQ(rules->Convert(1, typed, 2), typed);
  }
}

// The rules object is process-wide: every test leaves it on the Swedish rules.
class SsnRulesObject : public ::testing::Test {
 protected:
  // Runs after every test, even a failing one, because the rules object outlives the test and the
  // next test expects the Swedish rules.
  ~SsnRulesObject() override { TSsnRules::GetInstance().SetLocale(1053); }
  ScopedClock clock_{QDateTime(QDate(2025, 6, 15), QTime(12, 0))};
};

TEST_F(SsnRulesObject, StartsWithTheSwedishRules) {
  EXPECT_EQ(TSsnRules::GetInstance().Rules().LocaleId(), 1053);
  EXPECT_EQ(TSsnRules::GetInstance().ValidChars(), QStringLiteral("0123456789-+"));
}

// A failing SetLocale must throw before changing anything: both the rule set and the valid
// characters TSsnRules reports stay Swedish.
TEST_F(SsnRulesObject, UnknownLocaleRaisesAndKeepsTheRules) {
  TSsnRules& rules = TSsnRules::GetInstance();
  try {
    rules.SetLocale(1031);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("No SsnRules implementation matching locale: was found."));
  }
  EXPECT_EQ(rules.Rules().LocaleId(), 1053);
  EXPECT_EQ(rules.ValidChars(), QStringLiteral("0123456789-+"));
}

// TSsnRules reports the valid characters of whichever rule set is current, so a stub locale leaves
// the set empty.
TEST_F(SsnRulesObject, SetLocaleTakesTheValidCharacters) {
  TSsnRules::GetInstance().SetLocale(1044);
  EXPECT_EQ(TSsnRules::GetInstance().ValidChars(), QStringLiteral("0123456789-+ "));
  TSsnRules::GetInstance().SetLocale(1043);
  EXPECT_TRUE(TSsnRules::GetInstance().ValidChars().isEmpty());
}

struct ParseCase {
  int lcid;
  QString text;
  const char* expected;  // empty: invalid
  int format;
};

TEST_F(SsnRulesObject, ParseNormalisesWithTheCurrentRules) {
  // Only the first 255 characters are read. Trailing padding is cut away harmlessly, but in cutOff
  // the digits straddle the limit, so the number fails.
  const QString padded = QStringLiteral("8112189876") + QString(300, u' ');
  const QString cutOff = QString(250, u' ') + QStringLiteral("8112189876");  // digits beyond 255 characters
  // Parse fills the number only when the current rules accept the text; an empty result still
  // fails even though the Swedish validation passes it.
  const ParseCase cases[] = {
      {1053, QStringLiteral("8112189876"), "811218-9876", 1},
      {1053, QStringLiteral("198112189876"), "811218-9876", 1},
      {1053, QStringLiteral("5560360793"), "556036-0793", 1},
      {1053, padded, "811218-9876", 1},
      {1053, cutOff, "", 0},
      {1053, QStringLiteral(""), "", 0},  // passes the Swedish validation, yet is no number
      {1053, QStringLiteral("   "), "", 0},
      {1053, QStringLiteral("811218-9877"), "", 0},
      {1044, QStringLiteral("15058512343"), "150585 12343", 1},
      {1044, QStringLiteral("923456783"), "923456783", 2},
      {1030, QStringLiteral("01-01-90-1234"), "010190 1234", 1},
      {1030, QStringLiteral("12345674"), "12345674", 2},
      {1043, QStringLiteral("8112189876"), "", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lcid << " \"" << c.text.toStdString() << "\"");
    TSsnRules::GetInstance().SetLocale(c.lcid);
    TSsnNumber number;
    number.SetText(QStringLiteral("8112189876"));  // a valid number first: a failure must clear it
    EXPECT_EQ(TSsnRules::GetInstance().Parse(number, c.text), c.format != 0);
    EXPECT_EQ(number.IsValid(), c.format != 0);
    EXPECT_EQ(number.Text(), QString::fromUtf8(c.expected));
    EXPECT_EQ(number.Format(), c.format);
  }
}

// Each of the three real rule sets must reject and empty text with slashes, backslashes, tabs or
// an exponent. Every valid number, once set on a TSsnNumber, must consist only of digits, blanks,
// "+" and "-".
TEST_F(SsnRulesObject, NormalisedNumbersAreSafeInFileNames) {
  const QRegularExpression plain(QStringLiteral("^[0-9 +-]+$"));
  const char* const hostile[] = {
      "811218/9876", "811218\\9876", "../../8112189876", "81121\t89876", "8112189876/..",
      "0101901e23",  "1505851234/",  "923456783/",       "1234567/",
  };
  for (int lcid : {1053, 1044, 1030}) {
    const ISsnRulesPtr rules = TSsnRuleManager::GetInstance().FindByLocale(lcid);
    for (const char* text : hostile) {
      SCOPED_TRACE(testing::Message() << lcid << " " << text);
      QString number = QString::fromUtf8(text);
      int format = 0;
      EXPECT_FALSE(rules->ValidateAny(number, format));
      EXPECT_TRUE(number.isEmpty());
    }
  }
  const std::pair<int, const char*> valid[] = {
      {1053, "8112189876"}, {1053, "191212121212"}, {1044, "15058512343"}, {1044, "150585-12343"},
      {1044, "923456783"},  {1030, "0101901234"},   {1030, "12345674"},
  };
  for (const auto& [lcid, text] : valid) {
    SCOPED_TRACE(testing::Message() << lcid << " " << text);
    // SetText is expected to validate under the current locale, so each row switches to its locale
    // first.
    TSsnRules::GetInstance().SetLocale(lcid);
    TSsnNumber number;
    number.SetText(QString::fromUtf8(text));
    ASSERT_TRUE(number.IsValid());
    EXPECT_TRUE(plain.match(number.Text()).hasMatch()) << number.Text().toStdString();
  }
}

}  // namespace
}  // namespace jov
