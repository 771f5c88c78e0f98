// Gregorian day arithmetic: no time zone, no C library time functions.
#include "text/date.h"

#include "text/errors.h"

namespace pemfields::text {

namespace {

// 1 January of year 1 is day 1 - kYearOneOffset.
constexpr int32_t kYearOneOffset = 693594;
// 1 January 1970, where the civil-date algorithm below counts from.
constexpr int32_t kUnixEpoch = 25569;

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

Date DecodeDate(Days days) {
  if (days <= -kYearOneOffset) return {0, 0, 0};
  // Civil date from a day count (Hinnant's algorithm), counted from 1 March of year 0.
  const int64_t z = int64_t{days} - kUnixEpoch + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

}  // namespace pemfields::text
