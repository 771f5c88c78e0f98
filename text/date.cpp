// Gregorian day arithmetic: no time zone, no C library time functions.
#include "text/date.h"

#include "text/errors.h"

namespace pemfields::text {

Date CivilFromDays(int64_t days) {
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t of_era = days - era * 146097;
  const int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t m = (5 * of_year + 2) / 153;
  Date date{};
  date.day = static_cast<int>(of_year - (153 * m + 2) / 5 + 1);
  date.month = static_cast<int>(m < 10 ? m + 3 : m - 9);
  date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

bool IsDate(uint16_t year, uint16_t month, uint16_t day) {
  // Each range as one unsigned comparison: 0 wraps round to the top.
  return (year - 1u < 9999u) & (month - 1u < 12u) && day - 1u < static_cast<unsigned>(DaysInMonth(year, month));
}

Days MakeDate(uint16_t year, uint16_t month, uint16_t day) {
  if (!IsDate(year, month, day)) ThrowInvalidDate();
  constexpr int64_t kDayZero = DaysFromCivil(1899, 12, 30);
  return static_cast<Days>(DaysFromCivil(year, month, day) - kDayZero);
}

}  // namespace pemfields::text
