// The text, integer and date services, case by case.
#include "text/text.h"

#include <gtest/gtest.h>

#include "tests/text/calendar.h"
#include "text/date.h"
#include "text/errors.h"
#include "text/lines.h"

namespace pemfields::text {
namespace {

TEST(TextPos, FindsTheLeftmostExactOccurrence) {
  struct Case {
    const char* pattern;
    const char* text;
    int64_t expected;
  } const cases[] = {
      {"T=", "x C=AA, ST=BB, T=FF", 10},  // inside "ST=" first
      {"b", "abcb", 2},
      {"abc", "abc", 1},
      {"request", "Certificate Request:", 0},  // case counts
      {"", "abc", 0},                          // an empty pattern is never found
      {"a", "", 0},
      {"abcd", "abc", 0},  // longer than the text
      {"\xff\x80", "a\xff\x80", 2},
      {"SP=", "Subject: ST=BB, SP=CC", 17},  // the first letter found three times before
      {"aab", "aaab", 2},                    // a near miss overlaps the match
      {"abc", "xxab", 0},                    // a match cut off by the end
      {"/Email=", "CN=GG/Email/Email=HH", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
    EXPECT_EQ(TextPos(c.pattern, c.text), c.expected);
  }
}

TEST(SubText, CutsByOneBasedPositionAndNeverFails) {
  struct Case {
    int64_t from;
    int64_t count;
    const char* expected;
  } const cases[] = {
      {1, 3, "abc"}, {2, 2, "bc"}, {4, 10, "def"},  // cut at the end
      {6, 1, "f"},   {7, 1, ""},                    // past the end
      {0, 3, ""},    {-5, 3, ""},  {1, 0, ""},     {1, -1, ""}, {3, INT64_MAX, "cdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "," + std::to_string(c.count));
    EXPECT_EQ(SubText("abcdef", c.from, c.count), c.expected);
  }
  EXPECT_EQ(SubText("", 1, 1), "");
}

TEST(Lines, EndEachLineAtCrOrLfOrCrLf) {
  struct Case {
    std::string_view text;
    std::string_view expected;  // each line as start:bytes, joined by '|'
  } const cases[] = {
      {"", ""},
      {"a", "0:a"},
      {"a\n", "0:a"},  // no empty line after the last break
      {"ab\r\ncd", "0:ab|4:cd"},
      {"a\rb\nc", "0:a|2:b|4:c"},
      {"a\r\rb", "0:a|2:|3:b"},  // two CRs: two breaks
      {"a\n\rb", "0:a|2:|3:b"},  // LF CR is two breaks too
      {"\r\n\r\n", "0:|2:"},
      {"a\r", "0:a"},
      {std::string_view("a\0b\n", 4), std::string_view("0:a\0b", 5)},  // a zero byte is no break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    Lines lines(c.text);
    size_t start = 0;
    std::string_view line;
    std::string got;
    while (lines.Next(start, line)) {
      if (!got.empty()) got += '|';
      got += std::to_string(start) + ":" + std::string(line);
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(lines.at(), c.text.size());
  }
  // A break's length, as the stream reader and the listing scan take it.
  EXPECT_EQ(BreakAt("a\r\n", 1), 2u);
  EXPECT_EQ(BreakAt("a\r", 1), 1u);
  EXPECT_EQ(BreakAt("\n\n", 0), 1u);
  EXPECT_EQ(BreakAt("ab", 1), 0u);
  EXPECT_EQ(BreakAt("ab", 2), 0u);
}

TEST(ParseInteger, ReadsDecimalAndHexadecimal) {
  struct Case {
    const char* text;
    int32_t expected;
  } const cases[] = {
      {"0", 0},
      {"7", 7},
      {"  42", 42},  // leading blanks are skipped
      {"+5", 5},
      {"-0", 0},
      {"0009", 9},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$ff", 255},
      {"x10", 16},
      {"X10", 16},
      {"0x1A", 26},
      {"0XaB", 171},
      {"$FFFFFFFF", -1},  // all 32 bits, two's complement
      {"$80000000", INT32_MIN},
      {"$000000001", 1},  // leading zeros do not count against the width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInteger(c.text), c.expected);
  }
}

TEST(ParseInteger, RejectsWithTheWholeTextInTheMessage) {
  const char* const cases[] = {
      "",    "   ", "-",   "+",    "$",          "0x",          "x",          "5 ",  // a trailing blank
      "\t5", "1a",  "-$1", "+0x1", "2147483648", "-2147483649", "$100000000", "0x-1", "--1", "1.0", "00x1",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      ParseInteger(text);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

// A zero byte inside the text stays in the message (what() stops at it).
TEST(ParseInteger, MessageKeepsBytesAfterAZero) {
  const std::string text("\xd4\x07\x02\x00\x1d\x00", 6);
  try {
    ParseInteger(text);
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.message(), "'" + text + "' is not a valid integer value");
  }
}

TEST(MakeDate, CountsDaysFromTheEndOf1899) {
  EXPECT_EQ(MakeDate(1899, 12, 30), 0);
  EXPECT_EQ(MakeDate(1900, 1, 1), 2);
  EXPECT_EQ(MakeDate(1, 1, 1), -693593);
  EXPECT_EQ(MakeDate(2006, 3, 22) - MakeDate(2005, 3, 22), 365);
  EXPECT_EQ(MakeDate(2000, 2, 29) + 1, MakeDate(2000, 3, 1));
  EXPECT_EQ(MakeDate(9999, 12, 31), 2958465);
}

TEST(MakeDate, RejectsWhatIsNoDate) {
  const uint16_t cases[][3] = {
      {2005, 2, 29}, {1900, 2, 29}, {2005, 4, 31}, {2005, 1, 0},      {2005, 0, 1},
      {2005, 13, 1}, {0, 1, 1},     {10000, 1, 1}, {2005, 1, 0xFFFF},  // a negative day's low 16 bits
      {2024, 2, 30}, {2023, 6, 31}, {2024, 6, 31}, {2024, 9, 31},     {2023, 11, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c[0]) + "-" + std::to_string(c[1]) + "-" + std::to_string(c[2]));
    try {
      MakeDate(c[0], c[1], c[2]);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
  }
}

// Each month's last day is a date and the day after it is not, in common and
// leap years. The oracle is the length of each year and the first of the next
// month, not a table of month lengths.
TEST(MakeDate, EndsEachMonthOnItsLastDay) {
  const struct {
    uint16_t year;
    int32_t days;
  } kYears[] = {{2023, 365}, {2024, 366}, {1900, 365}, {2000, 366}};
  for (const auto& y : kYears) {
    SCOPED_TRACE(y.year);
    int32_t total = 0;
    for (uint16_t month = 1; month <= 12; ++month) {
      SCOPED_TRACE(month);
      uint16_t last = 27;
      while (last < 40 && IsDate(y.year, month, static_cast<uint16_t>(last + 1))) ++last;
      ASSERT_GE(last, 28);
      EXPECT_THROW(MakeDate(y.year, month, static_cast<uint16_t>(last + 1)), EConvertError);
      const Days next = month == 12 ? MakeDate(static_cast<uint16_t>(y.year + 1), 1, 1)
                                    : MakeDate(y.year, static_cast<uint16_t>(month + 1), 1);
      EXPECT_EQ(MakeDate(y.year, month, last) + 1, next);
      total += last;
    }
    EXPECT_EQ(total, y.days);
    EXPECT_EQ(MakeDate(static_cast<uint16_t>(y.year + 1), 1, 1) - MakeDate(y.year, 1, 1), y.days);
  }
  EXPECT_EQ(MakeDate(2024, 3, 1), 45352);  // a spreadsheet's serial for that day
}

// Every day of years 1 to 9999, as a second calendar counts them: its date
// is one, numbered as that calendar numbers it, and a month's last day has
// no day after it.
TEST(MakeDate, AgreesWithJulianDayNumbersOnEveryDay) {
  using testing::CivilFromJulianDay;
  const auto u16 = [](int64_t n) { return static_cast<uint16_t>(n); };
  for (int64_t jdn = 1721426; CivilFromJulianDay(jdn).year < 10000; ++jdn) {
    const testing::CivilDate date = CivilFromJulianDay(jdn);
    ASSERT_EQ(MakeDate(u16(date.year), u16(date.month), u16(date.day)), jdn - testing::kJulianDayOfDayZero)
        << date.year << "-" << date.month << "-" << date.day;
    if (CivilFromJulianDay(jdn + 1).day == 1) {
      ASSERT_FALSE(IsDate(u16(date.year), u16(date.month), u16(date.day + 1)))
          << date.year << "-" << date.month << "-" << date.day;
    }
  }
}

}  // namespace
}  // namespace pemfields::text
