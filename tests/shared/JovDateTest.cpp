/*
 * Checks the helpers that store a moment as a day count with the time of day as fraction, their
 * conversions to and from Qt dates, the two fixed ISO text forms, period strings made of two such
 * dates, and the TJovDate field holder. Date and At build expected values through the same
 * encoders, so later tests rely on TryEncodeDate, which the first test checks. Tests that change
 * the default QLocale set it back to C at their end, since the default is process-wide and would
 * leak into later tests.
 */
#include "shared/framework/JovDate.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "platform/clock/Clock.h"

namespace jov {
namespace {

// value() throws on an empty optional, so an impossible date in a test's setup fails loudly
// instead of turning into a silent zero.
TDateTime Date(int y, int m, int d) { return TryEncodeDate(y, m, d).value(); }
TDateTime At(int y, int m, int d, int h, int n, int s) {
  return CombineDateTime(Date(y, m, d), TryEncodeTime(h, n, s).value());
}

// Stored "Last check" values and the other programs count days from 1899-12-30.
TEST(DateSerial, CountsDaysFromTheEndOf1899) {
  struct Case {
    int y, m, d;
    double serial;
  };
  // Each row is checked in three directions: encoding, decoding to QDate and encoding from QDate.
  // 1900-02-28 is 60 and 1900-03-01 is 61, so no 29 February 1900 lies between them, and dates
  // before day zero are negative down to year 1.
  const Case cases[] = {
      {1899, 12, 30, 0},    {1899, 12, 31, 1},  {1899, 12, 29, -1},
      {1900, 2, 28, 60},    {1900, 3, 1, 61},   {2024, 1, 31, 45322},
      {2024, 2, 29, 45351}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::asprintf("%04d-%02d-%02d", c.y, c.m, c.d).toStdString());
    EXPECT_EQ(TryEncodeDate(c.y, c.m, c.d), c.serial);
    EXPECT_EQ(ToQDate(c.serial), QDate(c.y, c.m, c.d));
    EXPECT_EQ(FromQDate(QDate(c.y, c.m, c.d)), c.serial);
  }
}

TEST(DateSerial, RejectsDatesOutsideTheCalendar) {
  // Each row breaks one rule: year outside 1..9999, month outside 1..12, day 0 or past the month's
  // end, or 29 February in a non-leap year. 1900 counts as non-leap because it is divisible by 100
  // but not by 400.
  const int cases[][3] = {{0, 1, 1},     {10000, 1, 1}, {2024, 0, 1},  {2024, 13, 1}, {2024, 1, 0},
                          {2024, 1, 32}, {2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << "-" << c[1] << "-" << c[2]);
    EXPECT_FALSE(TryEncodeDate(c[0], c[1], c[2]).has_value());
  }
}

TEST(DateSerial, TimeOfDayIsTheFractionAlsoBeforeDayZero) {
  EXPECT_EQ(ToQDateTime(45322.5), QDateTime(QDate(2024, 1, 31), QTime(12, 0)));
  // For a negative serial the fraction still counts forward from midnight of the whole-day part.
  // So -1.25 is day -1 at 06:00, not day -2 at 18:00 as flooring would give.
  EXPECT_EQ(ToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
  EXPECT_DOUBLE_EQ(FromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
  // Encoder and FromQDateTime only need to agree within EXPECT_DOUBLE_EQ's few ULPs, not bit for
  // bit.
  EXPECT_DOUBLE_EQ(FromQDateTime(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))), At(2024, 1, 31, 14, 5, 9));
  // A time that rounds up to midnight belongs to the next day.
  EXPECT_EQ(ToQDateTime(45322.9999999999), QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
  EXPECT_EQ(DateOf(At(2024, 1, 31, 14, 5, 9)), 45322);
}

TEST(IsoText, WritesDateAloneOrWithTimeWhateverTheLocale) {
  struct Case {
    TDateTime value;
    const char* text;
  };
  // A value at exact midnight prints as a bare date and any other as date, 'T' and time; one
  // second past midnight already takes the long form.
  const Case cases[] = {
      {Date(2024, 1, 31), "2024-01-31"},
      {At(2024, 1, 31, 14, 5, 9), "2024-01-31T14:05:09"},
      {At(2024, 1, 31, 0, 0, 1), "2024-01-31T00:00:01"},
      {Date(1, 1, 1), "0001-01-01"},
      {-1.25, "1899-12-29T06:00:00"},
  };
  // Finnish uses "." as both date and time separator.
  for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::Finnish, QLocale::Finland)}) {
    // The output must not follow the default locale, so every case is repeated after switching it.
    QLocale::setDefault(locale);
    for (const Case& c : cases) EXPECT_EQ(DateTimeToIsoText(c.value), c.text) << c.text;
  }
  QLocale::setDefault(QLocale(QLocale::C));
}

TEST(IsoText, ReadsOnlyTheTwoFixedForms) {
  struct Case {
    const char* text;
    TDateTime value;
  };
  // Only a 10-character date or a 19-character date-time is read, after trimming blanks, with
  // digits at fixed places and the separators between them skipped. A 16-character time without
  // seconds, a non-digit or sign in a field, or an impossible date or time all read as 0, the same
  // value 1899-12-30 yields as its true serial.
  const Case cases[] = {
      {"2024-01-31", Date(2024, 1, 31)},
      {"2024-01-31T14:05:09", At(2024, 1, 31, 14, 5, 9)},
      {"2024/01/31", Date(2024, 1, 31)},  // separators are not checked
      {"2024-01-31 14.05.09", At(2024, 1, 31, 14, 5, 9)},
      {"  2024-01-31 \t", Date(2024, 1, 31)},
      {"2024-02-29", Date(2024, 2, 29)},
      {"2000-02-29", Date(2000, 2, 29)},
      {"1899-12-30", 0},
      {"2024-1-31", 0},
      {"2024-01-31 14:05", 0},
      {"2024-02-30", 0},
      {"1900-02-29", 0},
      {"2023-02-29", 0},
      {"0000-01-01", 0},
      {"2024-00-10", 0},
      {"2024-13-10", 0},
      {"2024-01-31T24:00:00", 0},
      {"2024-01-31T14:60:00", 0},
      {"2024-01-31T14:05:60", 0},
      {"2024-0a-31", 0},
      {"2024-+1-31", 0},
      {"2024-01-31T1 :05:09", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(IsoTextToDateTime(c.text), c.value) << '"' << c.text << '"';
}

TEST(IsoText, RoundTripsWholeSeconds) {
  // The text form carries no fraction of a second, so only whole-second values are round-tripped.
  for (TDateTime v : {Date(2024, 1, 31), At(2024, 12, 31, 23, 59, 59), At(1999, 3, 1, 0, 0, 1)})
    EXPECT_DOUBLE_EQ(IsoTextToDateTime(DateTimeToIsoText(v)), v);
}

TEST(PeriodText, MakesTheDatesOfBothEnds) {
  // Only the day parts are written, two 10-character dates joined by a dash; a time on either end
  // is dropped.
  EXPECT_EQ(MakePeriodText(At(2024, 1, 1, 10, 30, 0), Date(2024, 12, 31)), "2024-01-01-2024-12-31");
  EXPECT_EQ(MakePeriodText(Date(2023, 7, 1), At(2024, 6, 30, 23, 59, 59)), "2023-07-01-2024-06-30");
  // Zero at either end means no date, and the result is an empty text rather than half a period.
  EXPECT_EQ(MakePeriodText(0, Date(2024, 12, 31)), "");
  EXPECT_EQ(MakePeriodText(Date(2024, 1, 1), 0), "");
}

TEST(PeriodText, SplitsFirstAndLastTenCharacters) {
  struct Case {
    const char* period;
    TDateTime from, to;
  };
  // The first and last ten characters are parsed separately. A bad start leaves from at 0 while to
  // is still read, and text shorter than ten gives 0 for both.
  const Case cases[] = {
      {"2024-01-01-2024-12-31", Date(2024, 1, 1), Date(2024, 12, 31)},
      {"2023-07-01-2024-06-30", Date(2023, 7, 1), Date(2024, 6, 30)},
      {"", 0, 0},
      {"2024-01-0", 0, 0},
      {"2024-13-01-2024-12-31", 0, Date(2024, 12, 31)},
  };
  for (const Case& c : cases) {
    // Starting from -5 shows that both outputs are written on every call, also when parsing fails.
    TDateTime from = -5;
    TDateTime to = -5;
    SplitPeriodText(c.period, from, to);
    EXPECT_EQ(from, c.from) << c.period;
    EXPECT_EQ(to, c.to) << c.period;
  }
}

TEST(PeriodText, DisplaysBothDaysInTheShortDateFormat) {
  QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
  const QLocale sv;
  EXPECT_EQ(PeriodDisplayText("2024-01-01-2024-12-31"),
            sv.toString(QDate(2024, 1, 1), QLocale::ShortFormat) + "-" +
                sv.toString(QDate(2024, 12, 31), QLocale::ShortFormat));
  QLocale::setDefault(QLocale(QLocale::C));
}

TEST(PeriodIsFree, OverlapIncludesBothEndsAndIgnoresTimeOfDay) {
  const QStringList years = {"2022-01-01-2022-12-31", "2023-01-01-2023-12-31"};
  struct Case {
    const char* name;
    int exceptIndex;
    TDateTime from, to;
    bool free;
  };
  // Both ends are inclusive, so sharing a single day with a listed period is a clash. The last two
  // rows put a time on the shared day to show that the time of day is ignored.
  const Case cases[] = {
      {"shares the last day", -1, Date(2023, 12, 31), Date(2024, 12, 30), false},
      {"starts the day after", -1, Date(2024, 1, 1), Date(2024, 12, 31), true},
      {"ends the day before", -1, Date(2021, 1, 1), Date(2021, 12, 31), true},
      {"shares the first day", -1, Date(2021, 1, 1), Date(2022, 1, 1), false},
      {"lies inside", -1, Date(2023, 3, 1), Date(2023, 4, 1), false},
      {"spans both", -1, Date(2021, 1, 1), Date(2024, 12, 31), false},
      {"same dates as the excepted year", 1, Date(2023, 1, 1), Date(2023, 12, 31), true},
      {"excepted year still checks the others", 1, Date(2022, 12, 31), Date(2023, 12, 31), false},
      {"starts late on the shared day", -1, At(2023, 12, 31, 10, 0, 0), Date(2024, 12, 30), false},
      {"ends early on the shared day", -1, Date(2021, 1, 1), At(2022, 1, 1, 0, 0, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(PeriodIsFree(c.exceptIndex, years, c.from, c.to), c.free) << c.name;
  // An empty list is always free, and so is a period whose only overlap is the entry skipped
  // through exceptIndex.
  EXPECT_TRUE(PeriodIsFree(-1, {}, Date(2024, 1, 1), Date(2024, 12, 31)));
  EXPECT_TRUE(PeriodIsFree(0, {"2023-01-01-2023-12-31"}, Date(2023, 1, 1), Date(2023, 12, 31)));
}

TEST(TJovDate, ValidatesWithTheLeapRules) {
  struct Case {
    uint16_t y, m, d;
    bool valid;
    int daysInMonth;
  };
  // DaysInMonth depends only on year and month: it gives 0 for months 0 and 13, and the month's
  // length even when the day is invalid. Year 65535 is rejected while its January still has 31
  // days, and year 0 passes the field checks.
  const Case cases[] = {
      {2024, 1, 31, true, 31}, {2024, 2, 29, true, 29},  {2023, 2, 29, false, 28}, {1900, 2, 29, false, 28},
      {2000, 2, 29, true, 29}, {2100, 2, 28, true, 28},  {2024, 4, 31, false, 30}, {2024, 0, 1, false, 0},
      {2024, 13, 1, false, 0}, {2024, 12, 0, false, 31}, {65535, 1, 1, false, 31}, {0, 1, 1, true, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    TJovDate date;
    EXPECT_EQ(date.SetDate(c.y, c.m, c.d), c.valid);
    EXPECT_EQ(date.IsValid(), c.valid);
    EXPECT_EQ(date.DaysInMonth(), c.daysInMonth);
  }
}

TEST(TJovDate, SplitsTheYearIntoCenturyAndYear) {
  TJovDate date;
  date.SetYear(1999);
  EXPECT_EQ(date.Century(), 19);
  EXPECT_EQ(date.YearInCentury(), 99);
  EXPECT_EQ(date.GetYear(), 1999);
  date.SetYear(2000);
  EXPECT_EQ(date.Century(), 20);
  EXPECT_EQ(date.YearInCentury(), 0);
  EXPECT_TRUE(date.IsLeapYear());
  date.SetYear(1900);
  EXPECT_FALSE(date.IsLeapYear());
}

TEST(TJovDate, AsDateTimeGivesMinusOneForNoDate) {
  TJovDate date;
  date.SetDate(2024, 1, 31);
  EXPECT_EQ(date.AsDateTime(), 45322);
  date.SetDate(2023, 2, 29);
  // After an invalid SetDate the object is invalid, and AsDateTime reports -1 instead of a serial.
  EXPECT_EQ(date.AsDateTime(), -1);
  date.SetDate(0, 1, 1);  // valid fields, but no such year
  EXPECT_EQ(date.AsDateTime(), -1);
}

TEST(TJovDate, TodayComesFromTheProgramClock) {
  // The clock is pinned one minute before midnight on a leap day for this scope, so a date read
  // from the real clock would not match.
  ScopedClock clock(QDateTime(QDate(2024, 2, 29), QTime(23, 59)));
  TJovDate date;
  date.SetToday();
  EXPECT_EQ(date.GetYear(), 2024);
  EXPECT_EQ(date.Month(), 2);
  EXPECT_EQ(date.Day(), 29);
}

}  // namespace
}  // namespace jov
