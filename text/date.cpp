// Gregorian day arithmetic: no time zone, no C library time functions.
#include "text/date.h"

#include "text/errors.h"

namespace pemfields::text {

namespace {

// 1 January of year 1 is day 1 - kYearOneOffset.
constexpr int32_t kYearOneOffset = 693594;

// The hundreds are tested only for years divisible by 4.
bool IsLeapYear(unsigned year) { return (year & 3) == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool IsDate(uint16_t year, uint16_t month, uint16_t day) {
  // Each range as one unsigned comparison: 0 wraps round to the top.
  return (year - 1u < 9999u) & (month - 1u < 12u) && day - 1u < DaysInMonth(year, month);
}

Days MakeDate(uint16_t year, uint16_t month, uint16_t day) {
  if (!IsDate(year, month, day)) ThrowInvalidDate();
  // Days before each month in a common year.
  static constexpr int32_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const unsigned d = static_cast<unsigned>(kBefore[month - 1]) + day + (month > 2 && IsLeapYear(year));
  // Unsigned: a year from 1 on divides with no sign to correct.
  const unsigned y = year - 1u;
  return static_cast<Days>(y * 365 + y / 4 - y / 100 + y / 400 + d) - kYearOneOffset;
}

}  // namespace pemfields::text
