#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace jov {

// A date-time as the stored files and the other programs exchange it: a day count from
// 1899-12-30 (day 0) with the time of day as the fraction. Before day 0 the whole part counts
// backwards and the fraction is still the time of day (-1.25 is 1899-12-29 06:00). The value 0
// stands for "no date" where a date is optional.
using TDateTime = double;

// Encodes a calendar date (years 1..9999); nullopt when it is not a valid date.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
// Encodes a time of day; nullopt unless 0 <= hour < 24, 0 <= minute, second < 60, 0 <= msec < 1000.
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int msec = 0);
// Joins a date (a whole day count) with a time of day (a fraction below 1).
TDateTime CombineDateTime(TDateTime date, TDateTime time);

// The whole day count of a value (its date part).
TDateTime DateOf(TDateTime value);
// Conversions to and from Qt's types; the time of day is rounded to milliseconds.
QDate ToQDate(TDateTime value);
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDate(const QDate& date);
TDateTime FromQDateTime(const QDateTime& value);

// A calendar date of four small fields, used to check dates such as birth dates.
class TJovDate {
 public:
  uint16_t Century() const { return century_; }
  uint16_t YearInCentury() const { return yearInCentury_; }
  uint16_t Month() const { return month_; }
  uint16_t Day() const { return day_; }

  uint16_t GetYear() const;
  void SetYear(uint16_t year);
  // Today's date from the program clock.
  void SetToday();
  // Stores the three values unchecked; returns IsValid().
  bool SetDate(uint16_t year, uint16_t month, uint16_t day);
  bool IsLeapYear() const;
  // 0 for a month outside 1..12.
  int DaysInMonth() const;
  bool IsValid() const;
  // The date as a day count; -1 when the fields do not form a date of the years 1..9999.
  TDateTime AsDateTime() const;

 private:
  uint16_t century_ = 0;
  uint16_t yearInCentury_ = 0;
  uint16_t month_ = 0;
  uint16_t day_ = 0;
};

// "yyyy-mm-ddThh:nn:ss" when the value has a time of day, else "yyyy-mm-dd"; never localised.
QString DateTimeToIsoText(TDateTime value);
// Reads "yyyy-mm-dd" or "yyyy-mm-ddThh:nn:ss" (blanks around are ignored, the separator characters
// are not checked); 0 for any other text.
TDateTime IsoTextToDateTime(const QString& text);

// A financial year as "yyyy-mm-dd-yyyy-mm-dd" (first and last day); empty when either date is 0.
QString MakePeriodText(TDateTime from, TDateTime to);
// The first and the last ten characters of a period text read as ISO dates (0 when unreadable).
void SplitPeriodText(const QString& period, TDateTime& from, TDateTime& to);
// The two days in the user's short date format, joined by "-".
QString PeriodDisplayText(const QString& period);
// True when the days from..to overlap none of the periods (ends inclusive, times of day ignored);
// the period at exceptIndex is left out (-1 checks all).
bool PeriodIsFree(int exceptIndex, const QStringList& periods, TDateTime from, TDateTime to);

}  // namespace jov
