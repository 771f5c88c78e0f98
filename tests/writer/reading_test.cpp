// The pure reading of times and identifiers against OpenSSL's own, over texts and bytes made here: the two
// must take and refuse the same, and agree on every value.
#include "writer/reading.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "tests/support/reference.h"

namespace pemfields::testing {
namespace {

using writer::EncodedTime;

// A moment as both readings are compared: y-m-d h:m:s.
std::string Moment(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  // Both readings format through this one helper, so each comparison is of plain text; the clock
  // parts get no zero padding, so noon reads "12:0:0".
  return DateText(year, month, day) + " " + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
         std::to_string(second);
}

// OpenSSL's reading: "refused", or the moment.
std::string Openssl(const EncodedTime& time) {
  // The string gets the time's own tag, so ASN1_TIME_to_tm reads the text as UTCTime or
  // GeneralizedTime by that tag and does all the checking itself.
  ASN1_STRING* string = ASN1_STRING_type_new(time.tag);
  ASN1_STRING_set(string, time.text.data(), static_cast<int>(time.text.size()));
  std::tm tm{};
  const bool ok = ASN1_TIME_to_tm(string, &tm) == 1;
  ASN1_STRING_free(string);
  if (!ok) return "refused";
  // std::tm counts years from 1900 and months from 0, so 2025-01 comes back as 125 and 0 and is
  // turned back into 2025 and 1 here.
  return Moment(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// DecodeError becomes the same "refused" that Openssl gives, so EXPECT_EQ compares outcomes as
// well as values; any other exception escapes and fails the test.
std::string Ours(const EncodedTime& time) {
  try {
    const writer::Time t = writer::ReadTime(time);
    return Moment(t.year, t.month, t.day, t.hour, t.minute, t.second);
  } catch (const writer::DecodeError&) {
    return "refused";
  }
}

// Every date, clock, fraction and zone is combined: 18 × 9 × 6 × 15 = 14580 texts, each tried in
// both time types, so 29160 comparisons.
TEST(Reading, TimesAsOpensslReadsThem) {
  const std::vector<std::string> dates = {"20250101", "20241231", "00000101", "00010101", "05000228", "05000229",
                                          "16000229", "17000229", "18991231", "19000101", "19500101", "20491231",
                                          "99991231", "20250001", "20251301", "20250431", "20250230", "2025010"};
  const std::vector<std::string> clocks = {"000000", "235959", "1200",  "120060", "126000",
                                           "240000", "1234",   "12345", "12a456"};
  const std::vector<std::string> fractions = {"", ".5", ".123456", ".", ",5", ".5a"};
  const std::vector<std::string> zones = {"Z",     "+0000", "-0000", "+0100", "-1130", "+1200",  "-1259", "+1300",
                                          "+0060", "-0001", "",      "z",     "+01",   "+01000", "Z0"};
  int compared = 0, taken = 0;
  for (const std::string& date : dates) {
    for (const std::string& clock : clocks) {
      for (const std::string& fraction : fractions) {
        for (const std::string& zone : zones) {
          const std::string generalized = date + clock + fraction + zone;
          for (const EncodedTime& time : {EncodedTime{writer::kGeneralizedTime, generalized},
                                          EncodedTime{writer::kUtcTime, generalized.substr(2)}}) {
            SCOPED_TRACE(std::to_string(time.tag) + " " + time.text);
            const std::string expected = Openssl(time);
            EXPECT_EQ(Ours(time), expected);
            ++compared;
            taken += expected != "refused";
          }
        }
      }
    }
  }
  // Both outcomes well represented, or the table tests little.
  EXPECT_GT(taken, 500);
  // compared minus taken is the number refused.
  EXPECT_GT(compared - taken, 500);
}

// OpenSSL's dotted form of OBJECT IDENTIFIER content octets, or "refused".
std::string Openssl(const std::string& content) {
  // The length is written as a single short-form octet, which holds at most 127; this test's
  // contents are never longer than 24 bytes.
  if (content.size() > 120) return "too long for this test";
  const std::string der = std::string(1, '\x06') + static_cast<char>(content.size()) + content;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
  if (object == nullptr) return "refused";
  std::string text(1024, '\0');
  // The last argument 1 asks for numbers only, so known identifiers come back dotted rather than
  // named.
  const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
  ASN1_OBJECT_free(object);
  // A negative length from OBJ_obj2txt leaves an empty string.
  text.resize(static_cast<size_t>(std::max(length, 0)));
  return text;
}

std::string Ours(const std::string& content) {
  try {
    return writer::ReadIdentifier(content);
  } catch (const writer::DecodeError&) {
    return "refused";
  }
}

TEST(Reading, IdentifiersAsOpensslWritesThem) {
  // Bytes of every sort: small and large arcs, padded ones, one cut short.
  std::mt19937 random(7);
  const unsigned char kBytes[] = {0x00, 0x01, 0x27, 0x28, 0x4f, 0x50, 0x7d, 0x7f, 0x80, 0x81, 0x8f, 0xff};
  int taken = 0;
  for (int i = 0; i < 20000; ++i) {
    // The size is between 1 and 24 bytes, never empty.
    std::string content(1 + random() % 24, '\0');
    for (char& c : content) c = static_cast<char>(kBytes[random() % sizeof kBytes]);
    SCOPED_TRACE(::testing::PrintToString(content));
    const std::string expected = Openssl(content);
    EXPECT_EQ(Ours(content), expected);
    taken += expected != "refused";
  }
  // At least 1000 of the 20000 must be taken, so both outcomes are exercised.
  EXPECT_GT(taken, 1000);
}

}  // namespace
}  // namespace pemfields::testing
