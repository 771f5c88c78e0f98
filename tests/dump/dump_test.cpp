// Loading, splitting, the layout flags and every field reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <utility>

#include "dump/fields.h"
#include "tests/support/error_class.h"
#include "tests/support/model.h"
#include "tests/support/reference.h"
#include "tests/support/support.h"
#include "text/errors.h"

namespace pemfields::dump {
namespace {

using testing::Join;
using testing::Owned;
using testing::SampleLines;
using testing::TempDir;
using testing::model::Lines;

// "Class: message" of what `f` throws, or "no error".
template <typename F>
std::string Failure(F&& f) {
  try {
    f();
    return "no error";
  } catch (const text::Exception& e) {
    return testing::ClassOf(e) + ": " + e.what();
  }
}

// The sample listing with some lines replaced (or added past its end).
std::string Sample(std::vector<std::pair<int, std::string>> changes = {}) {
  std::vector<std::string> lines = SampleLines();
  for (auto& [index, text] : changes) {
    if (static_cast<size_t>(index) >= lines.size()) lines.resize(static_cast<size_t>(index) + 1);
    lines[static_cast<size_t>(index)] = std::move(text);
  }
  return Join(lines);
}

// The sample in the two-line serial layout: one line more before the dates.
std::string TwoLineSample(std::vector<std::pair<int, std::string>> changes = {}) {
  std::vector<std::string> lines = SampleLines();
  lines[3] = "        Serial Number:";
  lines.insert(lines.begin() + 4, "            0a:1b:2c:3d");
  for (auto& [index, text] : changes) lines[static_cast<size_t>(index)] = std::move(text);
  return Join(lines);
}

// Field `index` of listing bytes, read as the request would.
Owned Read(const std::string& bytes, int32_t index) {
  const Listing listing = Listing::FromBytes(bytes);
  std::string scratch;
  return testing::Own(*ReadField(listing, index, scratch));
}

std::optional<Owned> ReadField(const char* path, int32_t index) { return testing::ReadFile(path, index); }

std::string Text(const std::string& bytes, int32_t index) { return std::get<std::string>(Read(bytes, index)); }

std::string DateOf(const Owned& value) {
  const auto& d = std::get<text::Date>(value);
  return testing::DateText(d.year, d.month, d.day);
}

// The lines a listing holds, up to the first it lacks.
std::vector<std::string> Held(const Listing& listing) {
  std::vector<std::string> lines;
  try {
    for (int i = 0; i <= Listing::kLastLine; ++i) lines.emplace_back(listing.LineAt(i));
  } catch (const text::EStringListError&) {
  }
  return lines;
}

// --- Splitting and loading -------------------------------------------------

const struct SplitCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
} kSplitCases[] = {
    {"LF", "a\nb\n", {"a", "b"}},
    {"CR", "a\rb\r", {"a", "b"}},
    {"CR LF", "a\r\nb\r\n", {"a", "b"}},
    {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"LF CR ends a line and an empty one", "a\n\rb", {"a", "", "b"}},
    {"CR CR", "a\r\rb", {"a", "", "b"}},
    {"no final break", "a\nb", {"a", "b"}},
    {"empty lines", "\n\n", {"", ""}},
    {"empty file", "", {}},
    {"zero byte ends the text", std::string("a\nb\0c\nd\n", 8), {"a", "b"}},
    {"zero byte first", std::string("\0a\n", 3), {}},
    {"tabs and blanks stay", "\ta b \n", {"\ta b "}},
    {"high bytes stay", "\x80\xff\n", {"\x80\xff"}},
};

TEST(ModelLines, EndsLinesAtCrLfCrLfAndTheTextAtZero) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(c.bytes), c.lines);
  }
}

// The loader reads in pieces and stops after line 12: it must hold exactly the
// reference lines, wherever the pieces break.
TEST(Listing, HoldsTheSameLinesAsTheWholeFileSplit) {
  TempDir dir;
  const std::string long_line(5000, 'x');
  const std::vector<std::string> inputs = {
      Join(SampleLines()),
      Join(SampleLines(), "\r\n"),
      Join(SampleLines(), "\r"),
      Join(SampleLines()) + std::string(1 << 20, 'y'),  // more than a megabyte after line 12
      // A CR as the last byte of the first read, its LF the first of the next.
      std::string(4095, 'a') + "\r\n" + Join(SampleLines()),
      std::string(4095, 'a') + "\r" + Join(SampleLines()),
      std::string(4096, 'a') + "\n\r" + Join(SampleLines()),
      // A CR LF split across two 64-byte blocks, and a tab inside a line.
      std::string(63, 'a') + "\r\n" + std::string(62, 'b') + "\t\r\n" + Join(SampleLines(), "\r\n"),
      long_line + "\n" + long_line + "\r" + std::string(70000, 'z') + "\r\n" + Join(SampleLines(), "\r"),
      Join({"a", "b", "c", "d", "e"}) + std::string(9000, 'q'),  // last line without a break
      std::string(20000, 'n') + std::string("\0", 1) + "\nmore",
  };
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> expected = Lines(inputs[i]);
    if (expected.size() > Listing::kLastLine + 1) expected.resize(Listing::kLastLine + 1);
    if (expected.size() < 5) {
      EXPECT_EQ(Failure([&] { Listing::FromFile(dir.Write("f.pem", inputs[i]).c_str()); }),
                "EStringListError: List index out of bounds (4)");
      continue;
    }
    const Listing from_file = Listing::FromFile(dir.Write("f.pem", inputs[i]).c_str());
    EXPECT_EQ(Held(from_file), expected);
    EXPECT_EQ(Held(Listing::FromBytes(inputs[i])), expected);
  }
}

// Line ends found a block of bytes at a time must be exactly the plain
// splitting's, wherever breaks, CR LF pairs, tabs and zero bytes fall
// relative to those blocks.
TEST(Listing, RandomBytesSplitAsThePlainReading) {
  std::mt19937 random(20261214);
  const char* const breaks[] = {"\n", "\r\n", "\r", "\n\r", "\r\r"};
  for (int round = 0; round < 3000; ++round) {
    // Lines of 0 to 130 bytes, so that their ends fall anywhere in a block;
    // now and then an odd byte inside, rarely a zero byte.
    std::string bytes;
    for (int line = 0; line < 16; ++line) {
      std::string text(random() % 131, 'x');
      // Bytes just above and below the line ends, and their high-bit twins,
      // which a block-wise test of "13 or less" must tell apart.
      static const char kOdd[] = {'\t', '\x0b', '\x0c', '\x0e', '\x7f', '\x80', '\x8d', '\x8e', '\xf2', '\xff'};
      if (!text.empty() && random() % 4 == 0) text[random() % text.size()] = kOdd[random() % sizeof kOdd];
      if (random() % 200 == 0) text += '\0';
      bytes += text + breaks[random() % 5];
    }
    bytes.resize(random() % (bytes.size() + 1));
    std::vector<std::string> expected = Lines(bytes);
    if (expected.size() > Listing::kLastLine + 1) expected.resize(Listing::kLastLine + 1);
    SCOPED_TRACE(round);
    if (expected.size() < 5) {
      EXPECT_EQ(Failure([&] { Listing::FromBytes(bytes); }), "EStringListError: List index out of bounds (4)");
    } else {
      ASSERT_EQ(Held(Listing::FromBytes(bytes)), expected);
    }
  }
}

TEST(Listing, LineBreaksDoNotChangeAnyField) {
  for (int32_t index = 0; index < kFieldCount; ++index) {
    SCOPED_TRACE(index);
    const Owned lf = Read(Join(SampleLines()), index);
    EXPECT_EQ(Read(Join(SampleLines(), "\r\n"), index), lf);
    EXPECT_EQ(Read(Join(SampleLines(), "\r"), index), lf);
    std::string no_final_break = Join(SampleLines());
    no_final_break.pop_back();
    EXPECT_EQ(Read(no_final_break, index), lf);
  }
}

// The marker anywhere on line 4, as a plain search finds it: pieces of it in
// any order, repeated, cut short, at any offset and at the line's end.
TEST(Listing, FindsTheLayoutMarkerAsAPlainSearchDoes) {
  constexpr std::string_view marker = layout::kOneLineMarker;
  std::mt19937 random(20261215);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const int pieces = static_cast<int>(random() % 6);
    for (int piece = 0; piece < pieces; ++piece) {
      const size_t from = random() % marker.size();
      line += marker.substr(from, random() % (marker.size() - from + 1));
      if (random() % 3 == 0) line += static_cast<char>("aS: \xff"[random() % 5]);
    }
    if (random() % 8 == 0) line.insert(random() % (line.size() + 1), marker);
    SCOPED_TRACE(line);
    const int expected = line.find(marker) != std::string::npos ? 1 : 0;
    ASSERT_EQ(Listing::FromBytes(Sample({{4, line}})).one_line_serial(), expected);
  }
}

TEST(Listing, SetsTheLayoutFlagsFromLinesFourAndZero) {
  EXPECT_EQ(Listing::FromBytes(Sample()).one_line_serial(), 1);
  EXPECT_EQ(Listing::FromBytes(Sample({{4, "Signature Algorithm:"}})).one_line_serial(), 1);
  EXPECT_EQ(Listing::FromBytes(Sample({{4, "      Signature Algorithm: anything"}})).one_line_serial(), 1);
  EXPECT_EQ(Listing::FromBytes(Sample({{4, "    Signature algorithm:"}})).one_line_serial(), 0);
  EXPECT_EQ(Listing::FromBytes(TwoLineSample()).one_line_serial(), 0);  // the text is on line 5 only
  EXPECT_FALSE(Listing::FromBytes(Sample()).is_request());
  EXPECT_TRUE(Listing::FromBytes(Sample({{0, "Certificate Request:"}})).is_request());
  EXPECT_TRUE(Listing::FromBytes(Sample({{0, "Request"}})).is_request());  // anywhere, nothing after it
  EXPECT_TRUE(Listing::FromBytes(Sample({{0, "xRequests"}})).is_request());
  EXPECT_FALSE(Listing::FromBytes(Sample({{0, "certificate request:"}})).is_request());
}

// Loading and the layout test come before the field index is looked at, so
// their failures answer every index, those outside the catalogue included.
TEST(ReadField, LoadFailuresAnswerEveryIndex) {
  TempDir dir;
  const std::string four_lines = dir.Write("four.pem", Join({"a", "b", "c", "d"}));
  const std::string zero_on_line_3 = dir.Write("zero.pem", Sample({{3, std::string("  (1\0)", 6)}}));
  const std::string missing = dir.Path("missing.pem");
  const std::string fifo = dir.Path("fifo.pem");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dangling = dir.Path("dangling.pem");
  ASSERT_EQ(::symlink(missing.c_str(), dangling.c_str()), 0);

  const std::pair<std::string, std::string> cases[] = {
      {four_lines, "EStringListError: List index out of bounds (4)"},
      {zero_on_line_3, "EStringListError: List index out of bounds (4)"},
      {missing, "EFOpenError: Cannot open file " + missing},
      {dir.Path(""), "EFOpenError: Cannot open file " + dir.Path("")},  // a directory
      {fifo, "EFOpenError: Cannot open file " + fifo},                  // must not wait for a writer
      // A device read by position is read as a file would be: its first
      // byte, a zero, ends the text.
      {"/dev/zero", "EStringListError: List index out of bounds (4)"},
      {"/dev/null", "EStringListError: List index out of bounds (4)"},
      {dangling, "EFOpenError: Cannot open file " + dangling},
      {"/proc/self/mem", "EFOpenError: Cannot open file /proc/self/mem"},  // a regular file whose read fails
  };
  for (const auto& [path, failure] : cases) {
    for (const int32_t index : {-1, 0, 5, 13, 14, INT32_MAX}) {
      SCOPED_TRACE(path + " #" + std::to_string(index));
      EXPECT_EQ(Failure([&] { ReadField(path.c_str(), index); }), failure);
    }
  }
  EXPECT_EQ(Failure([] { ReadField(nullptr, 0); }), "EFOpenError: Cannot open file ");
}

// A request loads only as far as its field reads: the answers and failures
// are those of the whole listing, however many lines it has.
TEST(ReadField, AnswersAsTheWholeListingDoes) {
  TempDir dir;
  for (const std::string& full : {Sample(), TwoLineSample()}) {
    const std::vector<std::string> lines = Lines(full);
    for (size_t count = 5; count <= lines.size(); ++count) {
      const std::string bytes = Join({lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count)});
      const std::string path = dir.Write("cut.pem", bytes);
      for (int32_t index = 0; index < kFieldCount; ++index) {
        SCOPED_TRACE(std::to_string(count) + " lines, #" + std::to_string(index));
        std::optional<Owned> whole, loaded;
        const std::string whole_failure = Failure([&] { whole = Read(bytes, index); });
        EXPECT_EQ(Failure([&] { loaded = ReadField(path.c_str(), index); }), whole_failure);
        EXPECT_EQ(loaded, whole);
      }
    }
  }
}

TEST(ReadField, IndexOutsideTheCatalogueIsNoField) {
  TempDir dir;
  const std::string path = dir.Write("ok.pem", Sample());
  EXPECT_FALSE(ReadField(path.c_str(), -1).has_value());
  EXPECT_FALSE(ReadField(path.c_str(), 14).has_value());
  EXPECT_EQ(ReadField(path.c_str(), 0), std::optional<Owned>(int32_t{3}));
}

// --- Version ---------------------------------------------------------------

TEST(Version, IsTheDigitAtCharacter18OfLine2) {
  const std::pair<std::string, std::string> cases[] = {
      {"        Version: 3 (0x2)", "3"},
      {"        Version: 0", "0"},
      {"        Version: 9", "9"},
      {"        Version:  ", "EConvertError: ' ' is not a valid integer value"},
      {"        Version: v", "EConvertError: 'v' is not a valid integer value"},
      {"        Version: -1", "EConvertError: '-' is not a valid integer value"},
      {"        Version:", "EConvertError: '' is not a valid integer value"},  // 16 characters
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    const std::string listing = Sample({{2, line}});
    std::string got;
    const std::string failure = Failure([&] { got = std::to_string(std::get<int32_t>(Read(listing, 0))); });
    EXPECT_EQ(failure == "no error" ? got : failure, expected);
    // Other fields of the same file do not care.
    EXPECT_EQ(Text(listing, 11), "GG");
  }
}

// --- SerialNumber and Algorithm -------------------------------------------

TEST(SerialNumber, OneLineLayoutTakesFirstParenthesisToFirstClosing) {
  const std::pair<const char*, const char*> cases[] = {
      {"        Serial Number: 31 (0x1f)", "0x1f"},
      {"x ( a b )", " a b "},
      {"x () (ab)", ""},
      {"no parentheses", ""},
      {"only ( open", ""},
      {"abc) only closing", "abc"},  // everything before the ")"
      {")abc", ""},
      {"x ) (ab)", ""},  // a ")" first: negative count
      {"x (ab) (cd)", "ab"},
      {"", ""},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Text(Sample({{3, line}}), 1), expected);
  }
}

TEST(SerialNumber, TwoLineLayoutJoinsPairsFromCharacter13) {
  const std::pair<const char*, const char*> cases[] = {
      {"0a:1b:2c:3d", "0a1b2c3d"},
      {"0a:1b:2c:3d:", "0a1b2c3d"},
      {"ab:c", "ab"},
      {"abcdef", "abde"},  // every third character goes, whatever it is
      {"a:bc", "a:"},
      {"a", ""},
      {"ab", "ab"},
      {"", ""},
  };
  for (const auto& [pairs, expected] : cases) {
    SCOPED_TRACE(pairs);
    EXPECT_EQ(Text(TwoLineSample({{4, std::string(12, ' ') + pairs}}), 1), expected);
  }
  EXPECT_EQ(Text(TwoLineSample({{4, "short"}}), 1), "");
}

TEST(Algorithm, IsEverythingFromCharacter34) {
  const std::string prefix(33, '.');
  const std::pair<std::string, std::string> cases[] = {
      {"            Public Key Algorithm: rsaEncryption", " rsaEncryption"},  // the blank stays
      {prefix, ""},
      {prefix + "z", "z"},
      {"short", ""},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Text(Sample({{11, line}}), 13), expected);
    EXPECT_EQ(Text(TwoLineSample({{12, line}}), 13), expected);
  }
  // A request reads the same lines.
  EXPECT_EQ(Text(Sample({{0, "Certificate Request:"}}), 13), " rsaEncryption");
}

// --- Validity --------------------------------------------------------------

// The pieces of a validity line (month 25-27, day 29-30, year 41-44) as
// From reads them, and To and Duration from the same line.
TEST(Validity, FallsBackForUnreadableYearsAndDays) {
  struct Case {
    const char* year;
    const char* month;
    const char* day;
    const char* expected;  // y-m-d or the failure
  } const cases[] = {
      {"2005", "Mar", "22", "2005-3-22"},
      {"2005", "Mar", " 7", "2005-3-7"},  // a leading blank is skipped
      {"2005", "Mar", "7 ", "2005-3-1"},  // a trailing one is not an integer
      {"05 G", "Mar", "22", "99-1-22"},   // unreadable year: year 99 in January
      {"200x", "Foo", "22", "99-1-22"},
      {"2", "   ", "22", "Invalid argument to date encode"},  // a readable year needs a month
      {"2005", "mar", "22", "Invalid argument to date encode"},
      {"2005", "MAR", "22", "Invalid argument to date encode"},
      {"2005", "Feb", "29", "Invalid argument to date encode"},
      {"2004", "Feb", "29", "2004-2-29"},
      {"2000", "Feb", "29", "2000-2-29"},
      {"1900", "Feb", "29", "Invalid argument to date encode"},
      {"2005", "Apr", "31", "Invalid argument to date encode"},
      {"2005", "Jan", "00", "Invalid argument to date encode"},
      {"0000", "Jan", "01", "Invalid argument to date encode"},
      {"-200", "Jan", "01", "Invalid argument to date encode"},
      {"2005", "Jan", "-1", "Invalid argument to date encode"},
      {"2", "Dec", "31", "2-12-31"},
      {"2005", "Jul", "31", "2005-7-31"},
      {"2005", "Dez", "22", "Invalid argument to date encode"},  // a month's first two letters only
      // Bytes with the high bit set, which a wider packing of the three
      // bytes would carry into a neighbour and read as Mar and Apr.
      {"2005", "L\xE1r", "22", "Invalid argument to date encode"},
      {"2005", "@\xF0r", "22", "Invalid argument to date encode"},
      {"2005", "Mar", " 0", "Invalid argument to date encode"},
      {"2005", "Mar", "+7", "2005-3-7"},  // a sign or a hexadecimal prefix reads as an integer
      {"2005", "Mar", "$A", "2005-3-10"},
      {"2005", "Mar", "1a", "2005-3-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.year) + "|" + c.month + "|" + c.day);
    // The year last on the line, so a short one is all there is.
    const std::string line = std::string("            Not Before: ") + c.month + " " + c.day + " 10:00:00 " + c.year;
    std::string got;
    const std::string failure = Failure([&] { got = DateOf(Read(Sample({{7, line}}), 2)); });
    EXPECT_EQ(failure == "no error" ? got : failure.substr(failure.find(": ") + 2), c.expected);
    // Duration builds the same date from the same line.
    const std::string same = Sample({{7, line}, {8, line}});
    EXPECT_EQ(Failure([&] { Read(same, 4); }),
              failure == "no error" ? failure : "EConvertError: " + failure.substr(failure.find(": ") + 2));
    if (failure == "no error") {
      EXPECT_EQ(Read(same, 4), Owned(int32_t{0}));
    }
  }
}

// Validity lines cut at fixed positions: month 25-27, day 29-30, year 41-44.
TEST(Validity, ReadsDatesAtFixedPositions) {
  const std::pair<std::string, std::string> cases[] = {
      {"            Not Before: Mar 22 10:00:00 2005 GMT", "2005-3-22"},
      {"            Not Before: Mar  7 10:00:00 2005 GMT", "2005-3-7"},
      {"            Not Before: Mar 7 10:00:00 2005 GMT", "99-1-1"},  // unpadded day shifts the year
      {"", "99-1-1"},
      {"            Not Before: Mar 22", "99-1-22"},  // no year on the line
      {"            Not Before: Mar 22 10:00:00 2", "2-3-22"},
      {"            Not Before: Mar 22 10:00:00 -005 GMT", "EConvertError: Invalid argument to date encode"},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    const std::string listing = Sample({{7, line}});
    std::string got;
    const std::string failure = Failure([&] { got = DateOf(Read(listing, 2)); });
    EXPECT_EQ(failure == "no error" ? got : failure, expected);
    EXPECT_EQ(DateOf(Read(listing, 3)), "2006-3-22") << "To still answers";
  }
}

// Every month by its English abbreviation, as the C library's own "C" locale
// spells it.
TEST(Validity, ReadsEveryMonthByItsName) {
  for (int month = 1; month <= 12; ++month) {
    std::tm time{};
    time.tm_mon = month - 1;
    char name[4];
    ASSERT_EQ(std::strftime(name, sizeof name, "%b", &time), 3u);
    SCOPED_TRACE(name);
    const std::string listing = Sample({{7, std::string("            Not Before: ") + name + " 22 10:00:00 2005 GMT"}});
    EXPECT_EQ(DateOf(Read(listing, 2)), "2005-" + std::to_string(month) + "-22");
  }
}

TEST(Validity, FollowsTheLayoutAndSkipsRequests) {
  EXPECT_EQ(DateOf(Read(Sample(), 2)), "2005-3-22");
  EXPECT_EQ(DateOf(Read(Sample(), 3)), "2006-3-22");
  EXPECT_EQ(DateOf(Read(TwoLineSample(), 2)), "2005-3-22");  // line 8
  EXPECT_EQ(DateOf(Read(TwoLineSample(), 3)), "2006-3-22");  // line 9

  // A request reads no validity line: five lines are enough.
  const std::string request = Join({"Certificate Request:", "", "        Version: 1", "", ""});
  for (const int32_t index : {2, 3, 4}) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Read(request, index))) << index;
  }
  EXPECT_EQ(Failure([&] {
              Read(Join({"Certificate:", "", "", "", ""}), 2);
            }),
            "EStringListError: List index out of bounds (8)");
}

TEST(Duration, IsToMinusFromInDays) {
  EXPECT_EQ(Read(Sample(), 4), Owned(int32_t{365}));
  EXPECT_EQ(Read(Sample({{8, SampleLines()[7]}}), 4), Owned(int32_t{0}));
  EXPECT_EQ(Read(Sample({{7, SampleLines()[8]}, {8, SampleLines()[7]}}), 4), Owned(int32_t{-365}));
  EXPECT_EQ(Read(Sample({{8, "            Not After : Feb 29 10:00:00 2008 GMT"}}), 4), Owned(int32_t{1074}));
  // The end date is built first, so its failure is the one reported: here
  // its line is missing while the start date's makes no date.
  std::vector<std::string> both_bad(SampleLines().begin(), SampleLines().begin() + 8);
  both_bad[7] = "            Not Before: Xyz 22 10:00:00 2005 GMT";
  EXPECT_EQ(Failure([&] { Read(Join(both_bad), 4); }), "EStringListError: List index out of bounds (8)");
  EXPECT_EQ(Failure([&] {
              Read(Sample({{7, "            Not Before: Xyz 22 10:00:00 2005 GMT"}}), 4);
            }),
            "EConvertError: Invalid argument to date encode");
  EXPECT_EQ(Failure([&] {
              Read(Join({"Certificate:", "", "", "", "", "", "", "", ""}), 4);
            }),
            "EStringListError: List index out of bounds (9)");
}

// --- Subject ---------------------------------------------------------------

TEST(Subject, CutsEachComponentByItsKey) {
  // Country, State, Locality, Organization, OUnit, Title, CommonName, Email.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"x C=AA, SP=BB, L=CC, O=DD, OU=EE, T=FF, CN=GG/Email=HH", {"AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH"}},
      {"", {"", "", "", "", "", "", "", ""}},
      {"x C=AA, O=DD", {"AA", "", "", "", "", "", "", ""}},  // no "," after the last
      {"x C=A,B, O=D", {"A", "", "", "", "", "", "", ""}},
      {"x C= AA , O=DD,", {" AA ", "", "", "DD", "", "", "", ""}},
      {"x C=, O=", {"", "", "", "", "", "", "", ""}},
      {"x CN=GG, OU=EE", {"", "", "", "", "", "", "GG, OU=EE", ""}},
      {"x /Email=HH, CN=GG", {"", "", "", "", "", "", "GG", "HH, CN=GG"}},
      {"x C=AA, ST=BB, T=FF, CN=GG", {"AA", "", "", "", "", "BB", "GG", ""}},  // "T=" inside "ST="
      {"x OU=E1, OU=E2, CN=GG", {"", "", "", "", "E1", "", "GG", ""}},
      {"x O=ORG=T=x, T=FF,", {"", "", "", "ORG=T=x", "", "x", "", ""}},
      {"x C=AA, CN=", {"AA", "", "", "", "", "", "", ""}},
      {"x CN=GG/Email=", {"", "", "", "", "", "", "GG", ""}},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    std::vector<std::string> got;
    for (int32_t index = 5; index <= 12; ++index) got.push_back(Text(Sample({{9, line}}), index));
    EXPECT_EQ(got, expected);
    std::vector<std::string> two_line;
    for (int32_t index = 5; index <= 12; ++index) two_line.push_back(Text(TwoLineSample({{10, line}}), index));
    EXPECT_EQ(two_line, expected);
  }
  EXPECT_EQ(Failure([&] {
              Read(Join({"a", "b", "c", "d", "e", "f", "g", "h", "i"}), 5);
            }),
            "EStringListError: List index out of bounds (10)");
}

}  // namespace

// The scan's two vector widths, which the reading interface keeps to itself.
struct ScanWidths {
  static Listing Load(std::string_view bytes, int last_line, bool wide) {
    return Listing(bytes, last_line, "-", wide ? Listing::Vectors::kWide : Listing::Vectors::kNarrow);
  }
  static bool WideAvailable() { return Listing::BestVectors() == Listing::Vectors::kWide; }
};

namespace {

// What a listing loaded with the given vectors holds: its failure, or its
// flags and lines as far as they were found.
std::string Loaded(const std::string& bytes, int last_line, bool wide) {
  try {
    const Listing listing = ScanWidths::Load(bytes, last_line, wide);
    std::string held = std::to_string(listing.one_line_serial()) + std::to_string(listing.is_request());
    for (int n = 0; n <= Listing::kLastLine; ++n) {
      try {
        (held += "|") += listing.LineAt(n);
      } catch (const text::EStringListError&) {
        break;
      }
    }
    return held;
  } catch (const text::Exception& e) {
    return testing::ClassOf(e) + ": " + e.what();
  }
}

// The scan has a step for 16-byte vectors and one for 32-byte vectors,
// chosen by the processor: both must find the same lines, and the lines the
// plain reader finds, at every cut and after random edits. (Where the
// processor lacks 32-byte vectors, both runs take the 16-byte step.)
TEST(Scan, BothVectorWidthsFindThePlainReadersLines) {
  std::mt19937 random(1215);
  static const char kOdd[] = "\r\n\0-\t\x0b\x0c\x0e\x1f\x7f\x80\xff\xEF\xBB\xBF ";
  const std::string odd(kOdd, sizeof kOdd - 1);
  size_t variants = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PEMFIELDS_EXAMPLES)) {
    if (entry.path().extension() != ".pem") continue;
    const std::string whole = testing::ReadAll(entry.path().string());
    std::vector<std::string> inputs;
    for (size_t length = 0; length <= std::min<size_t>(whole.size(), 1200); ++length)
      inputs.push_back(whole.substr(0, length));
    for (int variant = 0; variant < 400; ++variant) {
      std::string edited = whole.substr(0, 1200);
      for (int e = 0; e < 4; ++e) {
        const size_t at = random() % edited.size();
        // Line breaks at every place a block can hold them.
        if (random() % 2 == 0) {
          edited[at] = odd[random() % odd.size()];
        } else {
          edited.insert(at, random() % 2 ? "\r\n" : "\n\r");
        }
      }
      inputs.push_back(edited);
    }
    for (const std::string& bytes : inputs) {
      ++variants;
      const std::vector<std::string> lines = Lines(bytes);
      for (const int last_line : {4, Listing::kLastLine}) {
        const std::string narrow = Loaded(bytes, last_line, false);
        ASSERT_EQ(narrow, Loaded(bytes, last_line, true)) << testing::Hex(bytes);
        if (narrow.find(':') != std::string::npos && narrow.find('|') == std::string::npos) continue;  // failed
        // The lines found are the plain reader's, as far as they go.
        std::string expected = narrow.substr(0, 2);
        for (size_t n = 0; n < lines.size() && n <= static_cast<size_t>(Listing::kLastLine); ++n) {
          if (std::count(narrow.begin(), narrow.end(), '|') <= static_cast<long>(n)) break;
          (expected += "|") += lines[n];
        }
        ASSERT_EQ(narrow, expected) << testing::Hex(bytes);
      }
    }
  }
  std::printf("%zu inputs, %s vectors available\n", variants, ScanWidths::WideAvailable() ? "32-byte" : "only 16-byte");
}

}  // namespace
}  // namespace pemfields::dump

namespace pemfields::dump {
namespace {

// --- Hostile files ----------------------------------------------------------

TEST(Hostile, DevicesAndChangingFilesFailCleanly) {
  TempDir dir;
  // A terminal is a stream: refused by the positional read, never waited on.
  if (::access("/dev/ptmx", R_OK) == 0) {
    EXPECT_EQ(Failure([] { ReadField("/dev/ptmx", 0); }), "EFOpenError: Cannot open file /dev/ptmx");
  }

  const std::string path = dir.Write("changing.pem", Sample());
  EXPECT_EQ(ReadField(path.c_str(), 11), std::optional<Owned>(std::string("GG")));
  ::truncate(path.c_str(), 20);  // two lines left
  EXPECT_EQ(Failure([&] { ReadField(path.c_str(), 11); }), "EStringListError: List index out of bounds (4)");
  std::filesystem::remove(path);
  EXPECT_EQ(Failure([&] { ReadField(path.c_str(), 11); }), "EFOpenError: Cannot open file " + path);
}

TEST(Hostile, ManyLinedFilesLoadOnlyWhatTheyNeed) {
  TempDir dir;
  std::string many = Sample();
  for (int i = 0; i < 100000; ++i) many += "x\n";
  const std::string path = dir.Write("many.pem", many);
  EXPECT_EQ(ReadField(path.c_str(), 13), std::optional<Owned>(std::string(" rsaEncryption")));
}

// --- The bound on what a request holds ---------------------------------------

// Each request's bound, and a thread's stack and bookkeeping: with
// AddressSanitizer's shadow and red zones, more of that. ThreadSanitizer
// shadows every byte four times over and keeps large per-thread state, so
// there only the bytes read are checked.
#if defined(__SANITIZE_THREAD__)
constexpr long kSlackKiB = -1;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long kSlackKiB = 1024;
#else
constexpr long kSlackKiB = 256;
#endif

// A number from /proc/self/status or /proc/self/io, in its own unit.
long ProcNumber(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// Lines whose needed part fits the bound read as ever; past it, a request
// fails at once: it reads and holds no more than the bound, alone or eight
// at a time.
TEST(Bound, LongLinesFailAfterTheBoundAndHoldNoMore) {
  TempDir dir;
  constexpr size_t kBound = Listing::kMaxBytes;
  // 64 MiB without a line break.
  const std::string one_line = dir.Path("one-line.pem");
  {
    std::ofstream out(one_line, std::ios::binary);
    const std::string chunk(1 << 20, 'a');
    for (int i = 0; i < 64; ++i) out << chunk;
  }
  const std::string too_long = "Line too long in file " + one_line + ": a request reads at most 1024 KiB";
  EXPECT_EQ(Failure([&] { ReadField(one_line.c_str(), 0); }), "EStreamError: " + too_long);
  EXPECT_EQ(Failure([&] { Listing::FromBytes(std::string(kBound + 1, 'a'), 4, "stdin"); }),
            "EStreamError: Line too long in file stdin: a request reads at most 1024 KiB");

  // Up to the bound every answer is the whole file's: a 70,000-character
  // name, and needed lines that end exactly at the bound.
  const std::string name(70000, 'n');
  EXPECT_EQ(ReadField(dir.Write("long-name.pem", Sample({{9, "x CN=" + name}})).c_str(), 11),
            std::optional<Owned>(name));
  const std::vector<std::string> first(SampleLines().begin(), SampleLines().begin() + 11);
  const std::string last(kBound - Join(first).size(), 'z');  // line 11 ends the file, and the bound
  const std::string exact = Join(first) + last;
  ASSERT_EQ(exact.size(), kBound);
  EXPECT_TRUE(ReadField(dir.Write("exact.pem", exact).c_str(), 13) == std::optional<Owned>(last.substr(33)));
  EXPECT_EQ(Failure([&] { ReadField(dir.Write("over.pem", exact + "z").c_str(), 13); }),
            "EStreamError: Line too long in file " + dir.Path("over.pem") + ": a request reads at most 1024 KiB");

  // Peak memory (VmHWM, reset first) and bytes read (rchar) of one and of
  // eight concurrent requests on the 64 MiB line.
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::ofstream("/proc/self/clear_refs") << "5";
    const long rss_before = ProcNumber("/proc/self/status", "VmRSS:");
    const long read_before = ProcNumber("/proc/self/io", "rchar:");
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        if (Failure([&] { ReadField(one_line.c_str(), 13); }) == "EStreamError: " + too_long) ++failures;
      });
    }
    for (std::thread& worker : workers) worker.join();
    const long peak_rise_kib = ProcNumber("/proc/self/status", "VmHWM:") - rss_before;
    const long bytes_read = ProcNumber("/proc/self/io", "rchar:") - read_before;
    EXPECT_EQ(failures, threads);
    EXPECT_LE(bytes_read, threads * static_cast<long>(kBound) + 4096);
    if (kSlackKiB >= 0) {
      EXPECT_LE(peak_rise_kib, threads * (static_cast<long>(kBound >> 10) + kSlackKiB)) << peak_rise_kib;
    }
    RecordProperty("peak_rise_kib_" + std::to_string(threads), static_cast<int>(peak_rise_kib));
  }
}

TEST(Hostile, OddNamesAreOpenedAsGiven) {
  TempDir dir;
  const std::string latin1 = dir.Write("caf\xe9 \xff.pem", Sample());
  EXPECT_EQ(ReadField(latin1.c_str(), 11), std::optional<Owned>(std::string("GG")));
  const std::string long_name = dir.Path(std::string(4000, 'n') + ".pem");
  EXPECT_EQ(Failure([&] { ReadField(long_name.c_str(), 0); }), "EFOpenError: Cannot open file " + long_name);
}

// High bytes and zero bytes at every position any reader cuts: the file and
// the in-memory route agree, and nothing reads outside a line.
TEST(Hostile, OddBytesAtEveryCutPosition) {
  TempDir dir;
  const std::vector<std::string> base = SampleLines();
  for (const char odd : {'\x80', '\xff', '\0'}) {
    for (size_t line = 0; line < base.size(); ++line) {
      for (size_t pos = 0; pos <= 48 && pos <= base[line].size(); ++pos) {
        std::vector<std::string> lines = base;
        lines[line].insert(lines[line].begin() + static_cast<std::ptrdiff_t>(pos), odd);
        const std::string bytes = Join(lines);
        const std::string path = dir.Write("odd.pem", bytes);
        for (int32_t index = 0; index < kFieldCount; ++index) {
          // Every kind of value: texts, numbers, dates, nothing.
          Owned from_file, from_memory;
          const std::string file_failure = Failure([&] { from_file = *ReadField(path.c_str(), index); });
          const std::string memory_failure = Failure([&] { from_memory = Read(bytes, index); });
          ASSERT_EQ(file_failure, memory_failure) << line << ":" << pos << " #" << index;
          ASSERT_TRUE(from_file == from_memory) << line << ":" << pos << " #" << index;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pemfields::dump
