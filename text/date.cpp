// Gregorian day arithmetic: no time zone, no C library time functions.
#include "text/date.h"

#include "text/errors.h"

namespace pemfields::text {

namespace {

// 1 January of year 1 is day 1 - kYearOneOffset.
constexpr int32_t kYearOneOffset = 693594;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool IsDate(uint16_t year, uint16_t month, uint16_t day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

Days MakeDate(uint16_t year, uint16_t month, uint16_t day) {
  if (!IsDate(year, month, day)) throw EConvertError::InvalidDate();
  // Days before each month in a common year.
  static constexpr int32_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int32_t d = kBefore[month - 1] + day + (month > 2 && IsLeapYear(year) ? 1 : 0);
  const int32_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + d - kYearOneOffset;
}

}  // namespace pemfields::text
