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

// Whether year/month/day is a Gregorian date of years 1 to 9999.
bool IsDate(uint16_t year, uint16_t month, uint16_t day);

// Day count of a Gregorian date, years 1 to 9999; throws EConvertError
// "Invalid argument to date encode" for anything that is no date.
Days MakeDate(uint16_t year, uint16_t month, uint16_t day);

}  // namespace pemfields::text

#endif  // PEMFIELDS_TEXT_DATE_H_
