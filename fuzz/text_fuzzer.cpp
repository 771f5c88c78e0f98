// The text and date services against independent models written here.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/check.h"
#include "tests/text/calendar.h"
#include "text/date.h"
#include "text/errors.h"
#include "text/text.h"

namespace {

// The integer grammar read with strtoll: true and the value when valid.
bool ModelInteger(const std::string& text, int32_t* value) {
  // Leading spaces are skipped, so empty or all-space text is invalid.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  std::string body = text.substr(i);
  int base = 10;
  // A leading '$', 'x' or 'X', or a leading "0x" or "0X", selects hexadecimal: "$1F" and "0x1F"
  // both read as 31.
  if (body[0] == '$' || body[0] == 'x' || body[0] == 'X') {
    body.erase(0, 1);
    base = 16;
  } else if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    body.erase(0, 2);
    base = 16;
  }
  // strtoll itself would take blanks, signs or a 0x after the prefix: refuse them first.
  const std::string digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  // Only decimal takes a sign. A body that is just the sign or just the prefix, such as "-" or
  // "$", is refused, and so are trailing blanks.
  const size_t first = base == 10 && !body.empty() && (body[0] == '-' || body[0] == '+') ? 1 : 0;
  if (body.size() == first || body.find_first_not_of(digits, first) != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(body.c_str(), &end, base);
  // ERANGE means the digits overflow long long.
  if (errno == ERANGE) return false;
  if (base == 16) {
    // Hexadecimal takes up to 32 bits and wraps into the sign: "$FFFFFFFF" gives -1, while
    // "$100000000" is refused.
    if (parsed > 0xFFFFFFFFLL) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
    return true;
  }
  // Decimal must fit in int32: "-2147483648" is taken, "2147483648" is refused.
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// Gregorian leap rules hold for every year from 1 to 9999: 1900 is not a leap year, 2000 is.
bool ModelIsDate(int y, int m, int d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= (m == 2 && leap ? 29 : kDays[m - 1]);
}

}  // namespace

// Once per process: every day from 1 January 1 to 31 December 9999 makes a
// day count one past the day before, the date a second calendar gives it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace pemfields::text;
  // The count for the day before 1 January 1, so MakeDate must give -693593 for that first day.
  Days previous = -693594;
  for (int y = 1; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      // The loop runs d upward until ModelIsDate refuses it, covering every day of the month.
      for (int d = 1; ModelIsDate(y, m, d); ++d) {
        const Days date = MakeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
        CHECK(date == previous + 1);
        previous = date;
        // Converting the count back through a Julian day and a separate calendar checks it against
        // an independent model.
        const pemfields::testing::CivilDate back =
            pemfields::testing::CivilFromJulianDay(date + pemfields::testing::kJulianDayOfDayZero);
        CHECK(back.year == y && back.month == m && back.day == d);
      }
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemfields::text;
  const std::string input(reinterpret_cast<const char*>(data), size);

  int32_t model = 0;
  const bool valid = ModelInteger(input, &model);
  const std::optional<int32_t> tried = TryParseInteger(input);
  // TryParseInteger must agree with the model both on validity and on the value.
  CHECK(tried.has_value() == valid && (!valid || *tried == model));
  try {
    // ParseInteger must throw EConvertError exactly when the model refuses, with a message that
    // quotes the input unchanged.
    const int32_t parsed = ParseInteger(input);
    CHECK(valid && parsed == model);
  } catch (const EConvertError& e) {
    CHECK(!valid);
    CHECK(e.message() == "'" + input + "' is not a valid integer value");
  }

  // Split the input into a pattern and a text at its first byte's count.
  const size_t cut = size == 0 ? 0 : data[0] % size;
  // The cut is below size, so the text is never empty for a non-empty input: with 5 bytes and
  // data[0] = 7, the cut is 2.
  const std::string pattern = input.substr(0, cut);
  const std::string text = input.substr(cut);
  const size_t found = text.find(pattern);
  // TextPos counts from 1 and gives 0 for an empty pattern or no match: "b" in "abc" gives 2.
  const int64_t expected_pos = pattern.empty() || found == std::string::npos ? 0 : static_cast<int64_t>(found) + 1;
  CHECK(TextPos(pattern, text) == expected_pos);

  if (size >= 2) {
    // The bytes are read as signed so that negative values are reached: 0xFF gives -1.
    const int64_t from = static_cast<int8_t>(data[0]);
    const int64_t count = static_cast<int8_t>(data[1]);
    const auto length = static_cast<int64_t>(text.size());
    // SubText counts from 1. A start outside 1..length or a negative count gives empty text, and a
    // count past the end is cut short: start 2, count 10 on "abc" gives "bc".
    const std::string expected = from < 1 || from > length || count < 0
                                     ? std::string()
                                     : text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count));
    CHECK(SubText(text, from, count) == expected);
  }

  if (size >= 6) {
    // Little-endian 16-bit words: year, month and day come from bytes 0–5.
    const auto word = [&](size_t i) { return static_cast<uint16_t>(data[i] | data[i + 1] << 8); };
    try {
      // MakeDate must throw exactly for the dates ModelIsDate refuses, and each date it accepts
      // must convert back unchanged.
      const Days date = MakeDate(word(0), word(2), word(4));
      CHECK(ModelIsDate(word(0), word(2), word(4)));
      const pemfields::testing::CivilDate back =
          pemfields::testing::CivilFromJulianDay(date + pemfields::testing::kJulianDayOfDayZero);
      CHECK(back.year == word(0) && back.month == word(2) && back.day == word(4));
    } catch (const EConvertError&) {
      CHECK(!ModelIsDate(word(0), word(2), word(4)));
    }
  }
  return 0;
}
