// Dates as day counts from 30 December 1899, built and taken apart by plain day arithmetic.
#ifndef PEMFIELDS_TEXT_DATE_H_
#define PEMFIELDS_TEXT_DATE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pemfields::text {

// Days since 30 December 1899 (day 0); a fraction would be the time of day.
using TDateTime = double;

// A calendar date; all zero for day counts of -693594 or less.
struct Date {
  int year;
  int month;
  int day;
};

inline bool operator==(const Date& a, const Date& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Day count of a Gregorian date, years 1 to 9999; throws EConvertError
// "Invalid argument to date encode" for anything that is no date.
TDateTime MakeDate(uint16_t year, uint16_t month, uint16_t day);

// The calendar date of a day count (rounded to the millisecond, then cut
// toward day 0).
Date DecodeDate(TDateTime value);

// The year ("yyyy", at least four digits), month ("mm") or day ("dd") of a
// date, zero-padded; any other pattern gives the empty text.
std::string DateText(TDateTime value, std::string_view pattern);

}  // namespace pemfields::text

#endif  // PEMFIELDS_TEXT_DATE_H_
