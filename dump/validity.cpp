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

// Three bytes as one number, so that a month name is compared at once.
constexpr uint32_t Packed(char a, char b, char c) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 | static_cast<unsigned char>(c);
}

constexpr uint32_t Packed(std::string_view name) { return Packed(name[0], name[1], name[2]); }

// The month names by a perfect hash of their packed bytes: one multiply,
// one look-up and one comparison instead of up to twelve.
constexpr uint32_t kMonthHash = 0x1d21c6;
constexpr unsigned MonthSlot(uint32_t packed) { return (packed * kMonthHash) >> 28; }
struct MonthTable {
  uint32_t names[16];   // the packed name in its slot, 0 in an empty one
  int32_t numbers[16];  // 1 to 12
};
constexpr MonthTable MakeMonthTable() {
  MonthTable table{};
  for (int i = 0; i < 12; ++i) {
    const uint32_t packed = Packed(layout::kMonthNames[i]);
    table.names[MonthSlot(packed)] = packed;
    table.numbers[MonthSlot(packed)] = i + 1;
  }
  return table;
}
constexpr MonthTable kMonths = MakeMonthTable();
constexpr bool EveryMonthHasItsSlot() {
  for (int i = 0; i < 12; ++i) {
    if (kMonths.numbers[MonthSlot(Packed(layout::kMonthNames[i]))] != i + 1) return false;
  }
  return true;
}
static_assert(EveryMonthHasItsSlot(), "no two month names share a slot");

// 1 to 12 for the three bytes "Jan" to "Dec", exact case; 0 for anything else.
int32_t MonthAt(const char* name) {
  const uint32_t packed = Packed(name[0], name[1], name[2]);
  const unsigned slot = MonthSlot(packed);
  return kMonths.names[slot] == packed ? kMonths.numbers[slot] : 0;
}

// The same for a cut that may be shorter than a name.
int32_t MonthNumber(std::string_view name) { return name.size() == 3 ? MonthAt(name.data()) : 0; }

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

// A digit's value, or more than 9 for any other byte.
unsigned DigitAt(const char* p) { return static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0'; }

// Inlined into each reader: the call would cost as much as the reading.
PEMFIELDS_DATE_INLINE DateParts ValidityParts(std::string_view line) {
  using namespace layout;
  if (line.size() >= kYearColumn + kYearWidth - 1) {
    // Every column there: read in place, digits straight, anything else as
    // the integer service reads it.
    const char* const at = line.data();
    const char* const y = at + kYearColumn - 1;
    const char* const d = at + kDayColumn - 1;
    int32_t year = 99;
    int32_t month = 1;  // an unreadable year's
    const unsigned y0 = DigitAt(y), y1 = DigitAt(y + 1), y2 = DigitAt(y + 2), y3 = DigitAt(y + 3);
    if ((y0 <= 9) & (y1 <= 9) & (y2 <= 9) & (y3 <= 9)) {
      year = static_cast<int32_t>(((y0 * 10 + y1) * 10 + y2) * 10 + y3);
      month = MonthAt(at + kMonthColumn - 1);
    } else if (const std::optional<int32_t> parsed = text::TryParseInteger({y, static_cast<size_t>(kYearWidth)})) {
      year = *parsed;
      month = MonthAt(at + kMonthColumn - 1);
    }
    const unsigned d0 = DigitAt(d), d1 = DigitAt(d + 1);
    const int32_t day = d1 <= 9 && (d0 <= 9 || d[0] == ' ')
                            ? static_cast<int32_t>((d0 <= 9 ? d0 * 10 : 0) + d1)
                            : text::ParseIntegerOr({d, static_cast<size_t>(kDayWidth)}, 1);
    return {static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)};
  }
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
