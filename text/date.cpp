// Gregorian day arithmetic: no time zone, no C library time functions.
#include "text/date.h"

#include <cmath>

#include "text/errors.h"

namespace pemfields::text {

namespace {

// Day 0 of TDateTime is 30 December 1899; 1 January of year 1 is day -693593.
constexpr int64_t kYearOneOffset = 693594;
// 1 January 1970, where the civil-date algorithm below counts from.
constexpr int64_t kUnixEpoch = 25569;
constexpr double kMsPerDay = 86400000.0;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::string Padded(int value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

TDateTime MakeDate(uint16_t year, uint16_t month, uint16_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    throw EConvertError::InvalidDate();
  }
  int64_t d = day;
  for (int m = 1; m < month; ++m) d += DaysInMonth(year, m);
  const int64_t y = year - 1;
  return static_cast<TDateTime>(y * 365 + y / 4 - y / 100 + y / 400 + d - kYearOneOffset);
}

Date DecodeDate(TDateTime value) {
  // Beyond year 9999 no service makes a value; keep far-off ones from overflowing.
  if (!std::isfinite(value) || std::fabs(value) > 1e9) return {0, 0, 0};
  const int64_t days = std::llround(value * kMsPerDay) / static_cast<int64_t>(kMsPerDay);
  if (days <= -kYearOneOffset) return {0, 0, 0};
  // Civil date from a day count (Hinnant's algorithm), counted from 1 March of year 0.
  const int64_t z = days - kUnixEpoch + 719468;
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

std::string DateText(TDateTime value, std::string_view pattern) {
  const Date date = DecodeDate(value);
  if (pattern == "yyyy") return Padded(date.year, 4);
  if (pattern == "mm") return Padded(date.month, 2);
  if (pattern == "dd") return Padded(date.day, 2);
  return {};
}

}  // namespace pemfields::text
