/*
 * Converts between calendar dates, Qt's date types and TDateTime (a day count from DayZero with
 * the time of day as the fraction), reads and writes its ISO text form, and checks financial-year
 * periods for overlap. Each conversion goes through the day count: TryEncodeDate and FromQDate
 * count days with QDate::daysTo, and ToQDateTime splits a value with Decode and adds the days back
 * to DayZero. Period texts are built from two date-only ISO texts and taken apart again by their
 * first and last ten characters, so MakePeriodText, SplitPeriodText and PeriodIsFree rely on that
 * form being exactly ten characters long.
 */
#include "shared/framework/JovDate.h"

#include <QLocale>
#include <QTime>
#include <cmath>

#include "platform/clock/Clock.h"

namespace jov {
namespace {

// Milliseconds in a day (86,400,000), the unit that turns a time of day into the fraction.
constexpr qint64 kMSecsPerDay = 24LL * 60 * 60 * 1000;

const QDate& DayZero() {
  // Day 0 of every TDateTime; the function-local static is built on first use.
  static const QDate kDayZero(1899, 12, 30);
  return kDayZero;
}

// Gregorian rule: 1900 is not a leap year, 2000 and 2024 are.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int MonthLength(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // The 0 for a month outside 1..12 makes every day check "day <= length" fail. Example: (2024, 2)
  // gives 29, (1900, 2) gives 28.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Splits a value into whole days and the time of day in milliseconds, carrying a time that
// rounds up to 24:00 into the next day.
void Decode(TDateTime value, qint64& days, qint64& msecs) {
  // trunc rounds toward zero and fabs drops the sign, so -1.25 gives days -1 and a fraction of
  // 0.25, that is 21,600,000 ms or 06:00.
  const double whole = std::trunc(value);
  days = static_cast<qint64>(whole);
  msecs = std::llround(std::fabs(value - whole) * kMSecsPerDay);
  // A fraction that rounds to a full day, such as 0.9999999999, gives 86,400,000 ms; it becomes
  // 00:00 of the next day, because QTime cannot hold 24:00.
  if (msecs >= kMSecsPerDay) {
    ++days;
    msecs = 0;
  }
}

// Trims as the stored texts were trimmed: every character up to the blank.
QString TrimControls(const QString& text) {
  // Drops every character with a code at or below the space, at both ends.
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= ' ') ++first;
  while (last > first && text[last - 1].unicode() <= ' ') --last;
  return text.mid(first, last - first);
}

// A field of decimal digits only; -1 when it holds anything else.
int ReadNumber(const QString& text, qsizetype pos, qsizetype length) {
  int value = 0;
  for (qsizetype i = pos; i < pos + length; ++i) {
    const QChar c = text[i];
    // The -1 fails every range check in TryEncodeDate and TryEncodeTime. Callers must keep pos +
    // length within text; IsoTextToDateTime does this through its length check.
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

}  // namespace

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
  // MonthLength's 0 for a bad month rejects it here too. Example: 2023-02-29 gives nullopt because
  // 29 > 28.
  if (year < 1 || year > 9999 || day < 1 || day > MonthLength(year, month)) return std::nullopt;
  // Example: 1900-01-01 is 2 days after 1899-12-30, so it encodes as 2.0.
  return static_cast<TDateTime>(DayZero().daysTo(QDate(year, month, day)));
}

std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 ||
      msec >= 1000)
    return std::nullopt;
  // Example: 12:00:00.000 gives 43,200,000 ms, and divided by a day's milliseconds that is 0.5.
  const qint64 total = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
  return static_cast<TDateTime>(total) / kMSecsPerDay;
}

// Before day 0 the time is subtracted, so the fraction stays the time of day: date -1 and time
// 0.25 give -1.25, which Decode reads back as 1899-12-29 06:00.
TDateTime CombineDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

// trunc keeps the sign: -1.25 gives -1, the same day that Decode finds.
TDateTime DateOf(TDateTime value) { return std::trunc(value); }

QDate ToQDate(TDateTime value) { return ToQDateTime(value).date(); }

QDateTime ToQDateTime(TDateTime value) {
  qint64 days = 0;
  qint64 msecs = 0;
  Decode(value, days, msecs);
  // Decode leaves msecs below one day, so the int cast and the QTime are in range.
  return QDateTime(DayZero().addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

TDateTime FromQDate(const QDate& date) { return static_cast<TDateTime>(DayZero().daysTo(date)); }

TDateTime FromQDateTime(const QDateTime& value) {
  // Only milliseconds survive; the date part goes through FromQDate, so negative dates combine the
  // same way as TryEncode results.
  const TDateTime time = static_cast<TDateTime>(value.time().msecsSinceStartOfDay()) / kMSecsPerDay;
  return CombineDateTime(FromQDate(value.date()), time);
}

// Example: century 20 and yearInCentury 24 give 2024.
uint16_t TJovDate::GetYear() const { return static_cast<uint16_t>(century_ * 100 + yearInCentury_); }

void TJovDate::SetYear(uint16_t year) {
  // A year above 9999 leaves century_ at 100 or more, which IsValid rejects.
  century_ = year / 100;
  yearInCentury_ = year % 100;
}

void TJovDate::SetToday() {
  const QDate today = Today();
  SetDate(static_cast<uint16_t>(today.year()), static_cast<uint16_t>(today.month()),
          static_cast<uint16_t>(today.day()));
}

// The fields are stored even when invalid; only the return value says whether they form a date.
bool TJovDate::SetDate(uint16_t year, uint16_t month, uint16_t day) {
  SetYear(year);
  month_ = month;
  day_ = day;
  return IsValid();
}

bool TJovDate::IsLeapYear() const { return IsLeap(GetYear()); }

int TJovDate::DaysInMonth() const { return MonthLength(GetYear(), month_); }

// DaysInMonth is 0 for a month outside 1..12, which also fails the day check.
bool TJovDate::IsValid() const {
  return century_ < 100 && yearInCentury_ < 100 && month_ >= 1 && month_ <= 12 && day_ >= 1 &&
         day_ <= DaysInMonth();
}

// All-zero fields (year 0) fall outside 1..9999 and give -1.
TDateTime TJovDate::AsDateTime() const { return TryEncodeDate(GetYear(), month_, day_).value_or(-1); }

QString DateTimeToIsoText(TDateTime value) {
  const QDateTime dt = ToQDateTime(value);
  const QDate d = dt.date();
  // %04d pads the year, so for years 1..9999 the date part is always ten characters.
  QString text = QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
  const QTime t = dt.time();
  // Only a nonzero time is written, to the second; milliseconds are dropped, and midnight gives
  // the date-only form.
  if (t.msecsSinceStartOfDay() != 0)
    text += QString::asprintf("T%02d:%02d:%02d", t.hour(), t.minute(), t.second());
  return text;
}

TDateTime IsoTextToDateTime(const QString& text) {
  const QString s = TrimControls(text);
  // Only lengths 10 and 19 pass, which keeps every ReadNumber field inside s. The separators at
  // positions 4, 7, 10, 13 and 16 are never read.
  if (s.size() != 10 && s.size() != 19) return 0;
  const std::optional<TDateTime> date =
      TryEncodeDate(ReadNumber(s, 0, 4), ReadNumber(s, 5, 2), ReadNumber(s, 8, 2));
  // Any unreadable part yields 0, the same value as "no date".
  if (!date) return 0;
  if (s.size() == 10) return *date;
  const std::optional<TDateTime> time =
      TryEncodeTime(ReadNumber(s, 11, 2), ReadNumber(s, 14, 2), ReadNumber(s, 17, 2));
  if (!time) return 0;
  return CombineDateTime(*date, *time);
}

QString MakePeriodText(TDateTime from, TDateTime to) {
  // 0 stands for "no date", so a half-given period has no text.
  if (from == 0 || to == 0) return {};
  // DateOf drops the times, so each half is ten characters. Example: "2024-01-01-2024-12-31" has
  // 21 characters.
  return DateTimeToIsoText(DateOf(from)) + QLatin1Char('-') + DateTimeToIsoText(DateOf(to));
}

void SplitPeriodText(const QString& period, TDateTime& from, TDateTime& to) {
  // The first and last ten characters are the two dates; a shorter or malformed text reads as 0.
  from = IsoTextToDateTime(period.left(10));
  to = IsoTextToDateTime(period.right(10));
}

QString PeriodDisplayText(const QString& period) {
  TDateTime from = 0;
  TDateTime to = 0;
  SplitPeriodText(period, from, to);
  // A default-constructed QLocale, so the user's short date format is used.
  const QLocale locale;
  return locale.toString(ToQDate(from), QLocale::ShortFormat) + QLatin1Char('-') +
         locale.toString(ToQDate(to), QLocale::ShortFormat);
}

bool PeriodIsFree(int exceptIndex, const QStringList& periods, TDateTime from, TDateTime to) {
  // Whole days: a year that ends on a day another begins overlaps it whatever the times.
  const TDateTime firstDay = DateOf(from);
  // Both bounds are compared as whole days, ignoring times of day.
  const TDateTime lastDay = DateOf(to);
  for (qsizetype i = 0; i < periods.size(); ++i) {
    // An exceptIndex of -1 matches no index, so every period is checked.
    if (i == exceptIndex) continue;
    TDateTime periodFrom = 0;
    TDateTime periodTo = 0;
    SplitPeriodText(periods[i], periodFrom, periodTo);
    // Inclusive overlap test. Example: an existing year 2024-01-01..2024-12-31 and a new one
    // starting 2024-12-31 share that day, so the result is false.
    if (firstDay <= DateOf(periodTo) && lastDay >= DateOf(periodFrom)) return false;
  }
  return true;
}

}  // namespace jov
