// A second calendar for the date tests: Julian day numbers by Fliegel and Van Flandern's formula, which shares
// no month table and no leap rule with the day arithmetic under test.
#ifndef PEMFIELDS_TESTS_TEXT_CALENDAR_H_
#define PEMFIELDS_TESTS_TEXT_CALENDAR_H_

#include <cstdint>

namespace pemfields::testing {

struct CivilDate {
  int64_t year;
  int64_t month;
  int64_t day;
};

// The Julian day number of 30 December 1899, the date services' day 0.
inline constexpr int64_t kJulianDayOfDayZero = 2415019;

// The Gregorian date of Julian day number `jdn` (1721426 is 1 January of year 1).
constexpr CivilDate CivilFromJulianDay(int64_t jdn) {
  int64_t l = jdn + 68569;
  const int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const int64_t j = 80 * l / 2447;
  const int64_t day = l - 2447 * j / 80;
  l = j / 11;
  return {100 * (n - 49) + i + l, j + 2 - 12 * l, day};
}

// Known answers, so that the oracle itself is checked.
static_assert(CivilFromJulianDay(2451545).year == 2000 && CivilFromJulianDay(2451545).month == 1 &&
              CivilFromJulianDay(2451545).day == 1);
static_assert(CivilFromJulianDay(2415021).year == 1900 && CivilFromJulianDay(2415021).day == 1);
static_assert(CivilFromJulianDay(1721426).year == 1 && CivilFromJulianDay(1721426).month == 1 &&
              CivilFromJulianDay(1721426).day == 1);
static_assert(CivilFromJulianDay(2451604).month == 2 && CivilFromJulianDay(2451604).day == 29);  // 2000 leaps

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_TEXT_CALENDAR_H_
