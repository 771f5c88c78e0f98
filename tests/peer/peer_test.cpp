// Listings that openssl itself prints, checked against what openssl reports for the same certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "dump/fields.h"
#include "tests/support/reference.h"
#include "tests/support/support.h"

namespace pemfields::dump {
namespace {

using testing::HexDigits;
using testing::TempDir;

// Runs a shell command that must succeed; its standard output.
std::string Shell(const std::string& command) {
  // A failed command is only recorded as a non-fatal failure naming the command, and whatever
  // output came back is still returned, so the test keeps running.
  bool ok = false;
  std::string out = testing::Shell(command, &ok);
  EXPECT_TRUE(ok) << command;
  return out;
}

// Field reads the value at position index from the listing at path; Text needs that value to hold
// a string, since std::get throws std::bad_variant_access on any other alternative.
testing::Owned Field(const std::string& path, int32_t index) { return *testing::ReadFile(path.c_str(), index); }
std::string Text(const std::string& path, int32_t index) { return std::get<std::string>(Field(path, index)); }

// openssl's "notBefore=Mar  7 00:00:00 2005 GMT" as a date and a day number.
struct PeerDate {
  // The date is compared with our fields 2 and 3, and day is a day number whose difference between
  // notAfter and notBefore is checked against our field 4.
  text::Date date;
  int64_t day;
};
// Parsing starts just past "key=", so for "notBefore" it starts at "Mar  7 00:00:00 2005 GMT".
PeerDate ParsePeerDate(const std::string& dates, const std::string& key) {
  const size_t at = dates.find(key + "=");
  EXPECT_NE(at, std::string::npos) << dates;
  const testing::PeerDay d = testing::ParseOpensslDate(dates.substr(at + key.size() + 1));
  return {{d.year, d.month, d.day}, d.number};
}

class PeerTest : public ::testing::Test {
 protected:
  // The first word of arguments is the listing kind, and the new path goes between it and the
  // rest: "cert ec 2A …" runs the tool with "cert <path> ec 2A …". The arguments need at least one
  // space. count_ gives each listing a fresh name in dir_.
  std::string Make(const std::string& arguments) {
    const std::string path = dir_.Path("listing" + std::to_string(count_++) + ".pem");
    Shell(std::string(PEMFIELDS_MAKE_LISTING) + " " + arguments.substr(0, arguments.find(' ')) + " " + path +
          arguments.substr(arguments.find(' ')));
    return path;
  }
  TempDir dir_;
  int count_ = 0;
};

TEST_F(PeerTest, CertificatesMatchOpensslsOwnFigures) {
  const struct Case {
    const char* key;
    const char* serial;
    const char* start;
    const char* end;
  } cases[] = {
      {"rsa", "1F", "20050322000000Z", "20060322000000Z"},                                 // small serial, one line
      {"ec", "00C0FFEE0102030405060708090A0B0C0D", "20050307000000Z", "20060322000000Z"},  // bytes, day 7
      {"ec", "7FFFFFFFFFFFFFFF", "20040229000000Z", "20040301000000Z"},                    // 29 February, one day
      {"rsa", "8000000000000001", "20000229235959Z", "20991231235959Z"},  // past a long: bytes; far future
      {"ec", "01", "20240101000000Z", "20240101235959Z"},                 // zero days
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.serial + " " + c.start + " " + c.end);
    const std::string path = Make(std::string("cert ") + c.key + " " + c.serial + " " + c.start + " " + c.end);
    const std::string serial = Shell("openssl x509 -noout -serial -in " + path);
    const std::string dates = Shell("openssl x509 -noout -dates -in " + path);
    const PeerDate from = ParsePeerDate(dates, "notBefore");
    const PeerDate to = ParsePeerDate(dates, "notAfter");

    // Certificates report version 3 at position 0, while requests report 1.
    EXPECT_EQ(Field(path, 0), testing::Owned(int32_t{3}));
    std::string ours = Text(path, 1);
    // Stripping "0x" and taking openssl's text between '=' and the last non-newline character
    // leaves bare hex on both sides; "serial=1F\n" gives "1F".
    if (ours.rfind("0x", 0) == 0) ours.erase(0, 2);  // "31 (0x1f)" gives "0x1f"
    EXPECT_EQ(HexDigits(ours),
              HexDigits(serial.substr(serial.find('=') + 1, serial.find_last_not_of("\r\n") - serial.find('='))));
    EXPECT_TRUE(std::get<text::Date>(Field(path, 2)) == from.date);
    EXPECT_TRUE(std::get<text::Date>(Field(path, 3)) == to.date);
    // The span is the whole-day difference, so 20040229 to 20040301 gives 1, and 00:00:00 to
    // 23:59:59 on one day gives 0.
    EXPECT_EQ(Field(path, 4), testing::Owned(static_cast<int32_t>(to.day - from.day)));
    // The algorithm name keeps its leading space.
    EXPECT_EQ(Text(path, 13), std::string(c.key) == "rsa" ? " rsaEncryption" : " id-ecPublicKey");

    // The compat name format has "ST=" for the state and "/emailAddress=":
    // the readers find "T=" inside "ST=" and no "/Email=".
    const std::vector<std::string> compat = {"AA", "", "CC", "DD", "EE/title=FF", "BB", "GG/emailAddress=HH", ""};
    // Positions 5 to 12 map to compat[index - 5], so the empty entries at positions 6 and 12 are
    // what the readers return for the compat format.
    for (int32_t index = 5; index <= 12; ++index) EXPECT_EQ(Text(path, index), compat[static_cast<size_t>(index - 5)]);
  }
}

// The Subject line is replaced up to, but not including, its newline with the "SP=", "T=" and
// "/Email=" form, and each of the eight name parts is then read back in order.
TEST_F(PeerTest, EditedSubjectLineGivesEveryNamePart) {
  const std::string path = Make("cert ec 2A 20250101000000Z 20260101000000Z");
  std::ifstream in(path, std::ios::binary);
  std::stringstream listing;
  listing << in.rdbuf();
  std::string text = listing.str();
  const size_t at = text.find("        Subject: ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at, "        Subject: C=AA, SP=BB, L=CC, O=DD, OU=EE, T=FF, CN=GG/Email=HH");
  const std::string edited = dir_.Write("edited.pem", text);
  const std::vector<std::string> expected = {"AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH"};
  for (int32_t index = 5; index <= 12; ++index)
    EXPECT_EQ(Text(edited, index), expected[static_cast<size_t>(index - 5)]);
}

// The validity positions 2, 3 and 4 must be empty (std::monostate) for both key types.
TEST_F(PeerTest, RequestsHaveNoValidity) {
  for (const char* key : {"rsa", "ec"}) {
    const std::string path = Make(std::string("request ") + key);
    EXPECT_EQ(Field(path, 0), testing::Owned(int32_t{1}));  // "Version: 1 (0x0)"
    for (const int32_t index : {2, 3, 4}) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(Field(path, index))) << key << " " << index;
    }
  }
}

}  // namespace
}  // namespace pemfields::dump
