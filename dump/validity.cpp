// From, To and Duration: dates read at fixed positions of the validity lines.
#include <optional>

#include "dump/fields.h"
#include "dump/layout.h"
#include "text/errors.h"
#include "text/text.h"

#if defined(__GNUC__)
#define PEMFIELDS_DATE_INLINE inline __attribute__((always_inline))
#else
#define PEMFIELDS_DATE_INLINE inline
#endif

namespace pemfields::dump {

namespace {

// 1 to 12 for "Jan" to "Dec", exact case; 0 for anything else.
int32_t MonthNumber(std::string_view name) {
  for (int32_t i = 0; i < 12; ++i) {
    if (name == layout::kMonthNames[i]) return i + 1;
  }
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The day: two digits, or a blank and a digit, read straight; anything else
// as the integer service reads it.
int32_t DayNumber(std::string_view text) {
  if (text.size() == 2 && (text[0] == ' ' || IsDigit(text[0])) && IsDigit(text[1])) {
    return (text[0] == ' ' ? 0 : (text[0] - '0') * 10) + (text[1] - '0');
  }
  return text::ParseIntegerOr(text, 1);
}

// The year: four digits read straight; anything else as the integer service
// reads it.
std::optional<int32_t> YearNumber(std::string_view text) {
  if (text.size() == 4 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) && IsDigit(text[3])) {
    return ((text[0] - '0') * 10 + (text[1] - '0')) * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  }
  return text::TryParseInteger(text);
}

// The year, month and day of a validity line as they reach the date
// service: only their low 16 bits, so a negative number becomes one too
// large to be a date.
struct DateParts {
  uint16_t year;
  uint16_t month;
  uint16_t day;
};

// Inlined into each reader: the call would cost as much as the reading.
PEMFIELDS_DATE_INLINE DateParts ValidityParts(std::string_view line) {
  using namespace layout;
  int32_t month = MonthNumber(text::SubView(line, kMonthColumn, kMonthWidth));
  const std::optional<int32_t> year = YearNumber(text::SubView(line, kYearColumn, kYearWidth));
  // An unreadable year still yields a date, early in year 99.
  if (!year) month = 1;
  const int32_t day = DayNumber(text::SubView(line, kDayColumn, kDayWidth));
  return {static_cast<uint16_t>(year.value_or(99)), static_cast<uint16_t>(month), static_cast<uint16_t>(day)};
}

// The date on validity line `n` of the two-line serial layout.
Value ValidityDate(const Listing& listing, int n) {
  // A request has no validity: nothing is read and nothing written.
  if (listing.is_request()) return std::monostate{};
  const DateParts parts = ValidityParts(listing.LineAt(n - listing.one_line_serial()));
  if (!text::IsDate(parts.year, parts.month, parts.day)) text::ThrowInvalidDate();
  return text::Date{parts.year, parts.month, parts.day};
}

PEMFIELDS_DATE_INLINE text::Days ValidityDays(std::string_view line) {
  const DateParts parts = ValidityParts(line);
  return text::MakeDate(parts.year, parts.month, parts.day);
}

}  // namespace

Value ReadFrom(const Listing& listing, std::string&) { return ValidityDate(listing, layout::kFromLine); }

Value ReadTo(const Listing& listing, std::string&) { return ValidityDate(listing, layout::kToLine); }

Value ReadDuration(const Listing& listing, std::string&) {
  if (listing.is_request()) return std::monostate{};
  // The validity period in days, To minus From; the end date is built first,
  // so a fault on its line is the one reported.
  const int shift = listing.one_line_serial();
  const text::Days to = ValidityDays(listing.LineAt(layout::kToLine - shift));
  return to - ValidityDays(listing.LineAt(layout::kFromLine - shift));
}

}  // namespace pemfields::dump
