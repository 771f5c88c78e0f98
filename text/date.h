// Dates as whole-day counts from 30 December 1899, built and taken apart by plain day arithmetic.
#ifndef PEMFIELDS_TEXT_DATE_H_
#define PEMFIELDS_TEXT_DATE_H_

#include <cstdint>

namespace pemfields::text {

// Days since 30 December 1899 (day 0); 1 January of year 1 is day -693593.
// Every date the readers make is a whole day, so a count is all it needs.
using Days = int32_t;

// A calendar date.
struct Date {
  int year;
  int month;
  int day;
};

inline bool operator==(const Date& a, const Date& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The calendar, for any year of the proleptic Gregorian calendar: the
// readers' day counts and the writer's time arithmetic both use it.
constexpr bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
constexpr int DaysInMonth(int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Days from 1 March of year 0 to year/month/day, and back (Hinnant's
// days_from_civil and civil_from_days).
constexpr int64_t DaysFromCivil(int64_t year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t of_era = y - era * 400;
  const int64_t of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  return era * 146097 + of_era * 365 + of_era / 4 - of_era / 100 + of_year;
}
Date CivilFromDays(int64_t days);

// Whether year/month/day is a Gregorian date of years 1 to 9999.
bool IsDate(uint16_t year, uint16_t month, uint16_t day);

// Day count of a Gregorian date, years 1 to 9999; throws EConvertError
// "Invalid argument to date encode" for anything that is no date.
Days MakeDate(uint16_t year, uint16_t month, uint16_t day);

}  // namespace pemfields::text

#endif  // PEMFIELDS_TEXT_DATE_H_
