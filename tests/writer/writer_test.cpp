// The listing writer without any crypto library: facts written here, formed into listings, read back with the
// plug-in's own readers; and the block reader over texts made here.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dump/fields.h"
#include "tests/support/der.h"
#include "tests/support/reference.h"
#include "tests/support/support.h"
#include "tests/writer/number_rows.h"
#include "writer/form.h"
#include "writer/pem.h"
#include "writer/reading.h"

namespace pemfields::testing {
namespace {

using writer::Attribute;
using writer::Facts;
using writer::ObjectKind;

constexpr const char* kCountry = "2.5.4.6";
constexpr const char* kState = "2.5.4.8";
constexpr const char* kLocality = "2.5.4.7";
constexpr const char* kOrganization = "2.5.4.10";
constexpr const char* kOUnit = "2.5.4.11";
constexpr const char* kTitle = "2.5.4.12";
constexpr const char* kCommonName = "2.5.4.3";
constexpr const char* kEmail = "1.2.840.113549.1.9.1";

// An attribute of the dotted type.
Attribute A(const char* dotted, int tag, std::string bytes, bool joined = false) {
  return {Oid(dotted), tag, std::move(bytes), joined};
}

std::vector<std::string> Fields(const std::string& listing) { return FieldsOfBytes(listing); }

std::vector<std::string> FieldsOf(const Facts& facts) { return Fields(writer::FormListing(facts)); }

// Field numbers.
enum { kVersion, kSerial, kFrom, kTo, kDuration, kC, kSP, kL, kO, kOU, kT, kCN, kMail, kAlgorithm };

TEST(Form, CleanCertificateReadsEveryField) {
  EXPECT_EQ(FieldsOf(Clean()), (std::vector<std::string>{"3", "0x2a", "2025-1-1", "2026-1-1", "365", "AA", "BB", "CC",
                                                         "DD", "EE", "FF", "GG", "HH", "rsaEncryption"}));
}

// Every byte of the clean facts' listings, written by hand: the lines the
// plug-in reads, the subject as the object orders it, the block.
TEST(Form, WholeListingsByteForByte) {
  EXPECT_EQ(writer::FormListing(Clean()),
            "Certificate:\n"
            "    Data:\n"
            "        Version: 3 (0x2)\n"
            "        Serial Number: 42 (0x2a)\n"
            "        Signature Algorithm: sha256WithRSAEncryption\n"
            "        Issuer: C=ZZ, CN=Issuer\n"
            "        Validity\n"
            "            Not Before: Jan  1 12:00:00 2025 GMT\n"
            "            Not After : Jan  1 12:00:00 2026 GMT\n"
            "        Subject: C=AA, SP=BB, L=CC, O=DD, OU=EE, T=FF, CN=GG/Email=HH\n"
            "        Subject Public Key Info:\n"
            "           Public Key Algorithm: rsaEncryption\n"
            "        Subject (as the certificate orders it):\n"
            "            C=AA, ST=BB, L=CC, O=DD, OU=EE, title=FF, CN=GG, emailAddress=HH\n"
            "-----BEGIN CERTIFICATE-----\n"
            "MAMCAQU=\n"
            "-----END CERTIFICATE-----\n");
  Facts request = Clean();
  request.kind = ObjectKind::kRequest;
  request.version = Int(0);
  EXPECT_EQ(writer::FormLines(request),
            "Certificate Request:\n"
            "    Data:\n"
            "        Version: 1 (0x0)\n"
            "        Serial Number: none in a request\n"
            "        Signature Algorithm: sha256WithRSAEncryption\n"
            "        Issuer: none in a request\n"
            "        Validity\n"
            "            Not Before: none in a request\n"
            "            Not After : none in a request\n"
            "        Subject: C=AA, SP=BB, L=CC, O=DD, OU=EE, T=FF, CN=GG/Email=HH\n"
            "        Subject Public Key Info:\n"
            "           Public Key Algorithm: rsaEncryption\n"
            "        Subject (as the request orders it):\n"
            "            C=AA, ST=BB, L=CC, O=DD, OU=EE, title=FF, CN=GG, emailAddress=HH\n");
}

// What a hostile or unusual value in one attribute reads as: the literal
// value expected, written by hand.
TEST(Form, HostileValuesReadAsTheReadmeSays) {
  const struct Row {
    const char* what;
    int field;  // kC to kMail
    int tag;
    std::string bytes;
    std::string expected;
  } rows[] = {
      {"a comma ends Country to Title, so it is written ;", kO, writer::kUtf8String, "Example, Inc.", "Example; Inc."},
      {"the common name keeps its commas", kCN, writer::kUtf8String, "Doe, John", "Doe, John"},
      {"= could start a key inside a value", kOU, writer::kUtf8String, "x=y", "x\\=y"},
      {"a key's text inside an earlier value", kL, writer::kUtf8String, "a, O=evil, T=x", "a; O\\=evil; T\\=x"},
      {"/Email= inside the common name", kCN, writer::kUtf8String, "x/Email=y", "x/Email\\=y"},
      {"a line feed would end the line", kCN, writer::kUtf8String, "a\nb", "a\\0Ab"},
      {"a CR, a tab and DEL", kO, writer::kUtf8String, "a\rb\tc\x7f", "a\\0Db\\09c\\7F"},
      {"a zero byte", kT, writer::kIa5String, std::string("a\0b", 3), "a\\00b"},
      {"control bytes in the e-mail address", kMail, writer::kIa5String, "a\n@b", "a\\0A@b"},
      {"the e-mail address keeps = and ,", kMail, writer::kIa5String, "a=b,c@d", "a=b,c@d"},
      {"a BMP string", kCN, writer::kBmpString, std::string("\x04\x42\x04\x35\x00\x41", 6),
       "\xd1\x82\xd0\xb5"
       "A"},
      {"a BMP surrogate pair", kCN, writer::kBmpString, std::string("\xd8\x3d\xde\x00", 4), "\xf0\x9f\x98\x80"},
      {"a lone BMP surrogate and an odd byte", kCN, writer::kBmpString, "\xd8\x3d\x41", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a Universal string", kL, writer::kUniversalString, std::string("\x00\x01\xf6\x00\x00\x00\x00\xe9", 8),
       "\xf0\x9f\x98\x80\xc3\xa9"},
      {"a T61 byte as Latin-1", kO, writer::kT61String, "caf\xe9", "caf\xc3\xa9"},
      {"ill-formed UTF-8 replaced", kCN, writer::kUtf8String, "a\xff\xc3", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"UTF-8 kept", kCN, writer::kUtf8String, "F\xc5\x91tan\xc3\xbas\xc3\xadtv\xc3\xa1ny",
       "F\xc5\x91tan\xc3\xbas\xc3\xadtv\xc3\xa1ny"},
      {"a value of no string kind", kOU, writer::kOctetString, "\x01\xab", "#01ab"},
      {"a 70,000-character value", kCN, writer::kUtf8String, std::string(70000, 'x'), std::string(70000, 'x')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Facts facts = Clean();
    facts.subject[static_cast<size_t>(row.field - kC)] = A(kSubjectTypes[row.field - kC], row.tag, row.bytes);
    EXPECT_EQ(FieldsOf(facts)[static_cast<size_t>(row.field)], row.expected);
  }
}

// Every string kind by its own rule, at the edges of UTF-8: 4-byte
// sequences, and each ill-formed byte (a lead that no sequence starts with,
// a continuation out of its range or missing) as one U+FFFD. Known answers,
// written by hand.
TEST(Form, EveryStringKindDecodesToUtf8) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const struct Row {
    int tag;
    std::string bytes;
    std::string expected;
  } rows[] = {
      {writer::kUtf8String, "\xf0\x9f\x98\x80 smile", "\xf0\x9f\x98\x80 smile"},
      {writer::kUtf8String, "\xf0\x90\x80\x80|\xf4\x8f\xbf\xbf|\xef\xbf\xbf",
       "\xf0\x90\x80\x80|\xf4\x8f\xbf\xbf|\xef\xbf\xbf"},
      {writer::kUtf8String, "\xdf\xbf|\xc2\x80|\xe0\xa0\x80|\xed\x9f\xbf",
       "\xdf\xbf|\xc2\x80|\xe0\xa0\x80|\xed\x9f\xbf"},
      // Leads that start nothing: C0 and C1 (overlong), F5 to FF.
      {writer::kUtf8String, "\xc0\xaf|\xc1\xbf|\xf5\x80\x80\x80|\xf8|\xfe\xff",
       r + r + "|" + r + r + "|" + r + r + r + r + "|" + r + "|" + r + r},
      // A second byte out of its lead's range: overlong, a surrogate, past U+10FFFF.
      {writer::kUtf8String, "\xe0\x9f\xbf|\xed\xa0\x80|\xf0\x8f\xbf\xbf|\xf4\x90\x80\x80",
       r + r + r + "|" + r + r + r + "|" + r + r + r + r + "|" + r + r + r + r},
      // A continuation alone, missing, or cut off by the end.
      {writer::kUtf8String, "\x80|\xbf|\xe2\x82x|\xf0\x9f\x98x|\xf0\x9f\x98",
       r + "|" + r + "|" + r + r + "x|" + r + r + r + "x|" + r + r + r},
      // The 8-bit kinds: each byte its Latin-1 character.
      {writer::kPrintableString, "\xf0\x9f\x98\x80", "\xc3\xb0\xc2\x9f\xc2\x98\xc2\x80"},
      {writer::kIa5String, "\xc3\xa9", "\xc3\x83\xc2\xa9"},
      {writer::kT61String, "\xff\x80", "\xc3\xbf\xc2\x80"},
      {writer::kNumericString, "\xe9", "\xc3\xa9"},
      {writer::kVisibleString, "\xe9", "\xc3\xa9"},
      {writer::kVideotexString, "\xe9", "\xc3\xa9"},
      {writer::kGraphicString, "\xe9", "\xc3\xa9"},
      {writer::kGeneralString, "\xe9", "\xc3\xa9"},
      // UTF-16: the highest pair, U+FFFF, a low surrogate first, a high one last.
      {writer::kBmpString, std::string("\xdb\xff\xdf\xff\xff\xff", 6), "\xf4\x8f\xbf\xbf\xef\xbf\xbf"},
      {writer::kBmpString, std::string("\xdc\x00\xd8\x3d", 4), r + r},
      // UCS-4: U+10FFFF, then past it, a surrogate, and three bytes left over.
      {writer::kUniversalString, std::string("\x00\x10\xff\xff\x00\x11\x00\x00\x00\x00\xd8\x00\x00\x00\x41", 15),
       "\xf4\x8f\xbf\xbf" + r + r + r},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.tag) + " " + row.bytes);
    Facts facts = Clean();
    facts.subject[kCN - kC] = A(kCommonName, row.tag, row.bytes);
    EXPECT_EQ(FieldsOf(facts)[kCN], row.expected);
  }
}

TEST(Form, SeveralValuesJoinAndMissingOnesReadEmpty) {
  Facts facts = Clean();
  facts.subject = {A(kOUnit, writer::kUtf8String, "Sales"), A(kCommonName, writer::kUtf8String, "host"),
                   A(kOUnit, writer::kUtf8String, "Europe", true)};
  const std::vector<std::string> fields = FieldsOf(facts);
  EXPECT_EQ(fields[kOU], "Sales + Europe");
  EXPECT_EQ(fields[kCN], "host");
  for (const int missing : {kC, kSP, kL, kO, kT, kMail}) EXPECT_EQ(fields[static_cast<size_t>(missing)], "");
}

// Hostile text in one attribute leaves every other field exactly as in the
// clean twin.
TEST(Form, HostileTextStaysInItsOwnField) {
  const std::vector<std::string> twin = FieldsOf(Clean());
  const std::string hostile[] = {
      "a, b",    "x=y",  "C=1, SP=2, L=3, O=4, OU=5, T=6, CN=7/Email=8", std::string("\n\r\0\x7f", 4),
      "/Email=", ",,,,", "Signature Algorithm: (0x1) Request",           "\\=\\,",
  };
  for (int slot = 0; slot < 8; ++slot) {
    for (const std::string& text : hostile) {
      SCOPED_TRACE(std::string(kSubjectTypes[slot]) + " holds " + text);
      Facts facts = Clean();
      facts.subject[static_cast<size_t>(slot)].bytes = text;
      facts.issuer.push_back(A(kCommonName, writer::kUtf8String, text));
      const std::vector<std::string> fields = FieldsOf(facts);
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i != static_cast<size_t>(kC + slot)) {
          EXPECT_EQ(fields[i], twin[i]) << "field " << i;
        }
      }
    }
  }
}

TEST(Form, VersionsSerialNumbersAndDates) {
  const struct {
    std::string version;  // as encoded
    const char* reads;
  } versions[] = {{"", "1"},       {Int(0), "1"},         {Int(2), "3"},
                  {Int(8), "9"},   {Int(9), "!"},         {Int(-1), "!"},
                  {Int(-41), "!"}, {Int(INT64_MAX), "!"}, {std::string("\x01\0\0\0\0\0\0\0\0", 9), "!"}};
  for (const auto& row : versions) {
    Facts facts = Clean();
    facts.version = row.version;
    EXPECT_EQ(FieldsOf(facts)[kVersion], row.reads) << row.reads;
  }

  const struct {
    std::string encoded;
    const char* reads;  // "0x" from the one-line layout, bare bytes from the two-line one
  } serials[] = {
      {std::string(1, '\0'), "0x0"},
      {"\x01", "0x1"},
      {"\x7f\xff\xff\xff\xff\xff\xff\xff", "0x7fffffffffffffff"},
      {std::string("\0\x80\0\0\0\0\0\0\0", 9), "8000000000000000"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09", "010203040506070809"},
      {"\xfb", "05"},                      // -5
      {std::string("\xff\0", 2), "0100"},  // -256
  };
  for (const auto& row : serials) {
    Facts facts = Clean();
    facts.serial = row.encoded;
    const std::vector<std::string> fields = FieldsOf(facts);
    EXPECT_EQ(fields[kSerial], row.reads);
    // The layout moves every later line: the rest still reads right.
    EXPECT_EQ(fields[kCN], "GG");
    EXPECT_EQ(fields[kAlgorithm], "rsaEncryption");
  }

  const struct {
    writer::EncodedTime from, to;
    const char* from_reads;
    const char* to_reads;
    const char* duration;
  } dates[] = {
      {At(1950, 1, 1), At(2049, 12, 31, 23, 59, 59), "1950-1-1", "2049-12-31", "36524"},
      {At(2050, 2, 9, 1, 2, 3), At(9999, 12, 31, 23, 59, 59), "2050-2-9", "9999-12-31", "2903637"},
      {At(2024, 2, 29), At(2024, 3, 1), "2024-2-29", "2024-3-1", "1"},
      {{writer::kUtcTime, "500101000000Z"}, {writer::kUtcTime, "491231235959Z"}, "1950-1-1", "2049-12-31", "36524"},
      // An offset moves the time to UTC: an hour past midnight east of it is the day before.
      {{writer::kGeneralizedTime, "20250101003000+0100"},
       {writer::kUtcTime, "2501011200-1130"},
       "2024-12-31",
       "2025-1-1",
       "1"},
      {At(1, 1, 1), At(1600, 12, 31), "1-1-1", "1600-12-31", "584387"},
      {At(500, 2, 28), At(1600, 2, 29), "500-2-28", "1600-2-29", "401767"},
      // Year 0 is no date for the plug-in: From and Duration fail.
      {At(0, 1, 1), At(2000, 1, 1), "!", "2000-1-1", "!"},
  };
  for (const auto& row : dates) {
    Facts facts = Clean();
    facts.not_before = row.from;
    facts.not_after = row.to;
    const std::vector<std::string> fields = FieldsOf(facts);
    EXPECT_EQ(fields[kFrom], row.from_reads);
    EXPECT_EQ(fields[kTo], row.to_reads);
    EXPECT_EQ(fields[kDuration], row.duration);
  }
}

// The lines that hold a version, a serial number and the dates, byte for byte.
TEST(Form, NumberAndDateLines) {
  Facts facts = Clean();
  facts.version = Int(-41);
  facts.serial = "\xfb";
  facts.not_before = {writer::kGeneralizedTime, "19991231233456.789-0030"};
  facts.not_after = {writer::kUtcTime, "0001010000+0000"};
  const std::string lines = writer::FormLines(facts);
  for (const char* line : {"\n        Version:  (encoded as -41)\n", "\n        Serial Number: (Negative)\n",
                           "\n            05:\n", "\n            Not Before: Jan  1 00:04:56 2000 GMT\n",
                           "\n            Not After : Jan  1 00:00:00 2000 GMT\n"}) {
    EXPECT_NE(lines.find(line), std::string::npos) << line << " in\n" << lines;
  }
}

TEST(Form, AlgorithmNames) {
  const struct {
    std::string encoded;
    std::string name;
  } rows[] = {
      {Oid("1.2.840.113549.1.1.1"), "rsaEncryption"},
      {Oid("1.2.840.10045.2.1"), "id-ecPublicKey"},
      {Oid("1.3.101.112"), "ED25519"},
      {Oid("1.2.840.113549.1.1.10"), "rsassaPss"},
      {"\x2a\x03\x04", "1.2.3.4"},
      // A large first number is 2 and the rest, not 3 or more.
      {"\x7d\x04\x07", "2.45.4.7"},
      {"\x81\x34\x01", "2.100.1"},
      {"\x4f\x01", "1.39.1"},
      {"\x50\x01", "2.0.1"},
      // An arc of any size is written whole: 31 groups of seven bits set.
      {"\x2b\x06\x01\x04\x01" + std::string(30, '\xff') + "\x7f",
       "1.3.6.1.4.1.210624583337114373395836055367340864637790190801098222508621955071"},
      {std::string(12, '\x8f') + "\x50", "2.292426780933554395645462400"},
  };
  for (const auto& row : rows) {
    Facts facts = Clean();
    facts.key_algorithm = row.encoded;
    EXPECT_EQ(FieldsOf(facts)[kAlgorithm], row.name);
  }
}

// An Algorithm request in the one-line layout loads through the line after
// the algorithm: a subject of half a mebibyte must not stand there again.
TEST(Form, LongSubjectLeavesAlgorithmReadable) {
  Facts facts = Clean();
  facts.subject[6].bytes = std::string(530000, 'c');
  const std::string listing = writer::FormListing(facts);
  EXPECT_EQ(Fields(listing)[kAlgorithm], "rsaEncryption");
  EXPECT_EQ(Fields(listing)[kCN].size(), 530000u);
}

TEST(Form, RequestsLeaveSerialAndValidityUnread) {
  Facts facts = Clean();
  facts.kind = ObjectKind::kRequest;
  facts.version = Int(0);
  EXPECT_EQ(FieldsOf(facts), (std::vector<std::string>{"1", "", "-", "-", "-", "AA", "BB", "CC", "DD", "EE", "FF", "GG",
                                                       "HH", "rsaEncryption"}));
}

TEST(Form, BlockLabelFollowsTheKind) {
  Facts facts = Clean();
  facts.der = std::string(100, '\xff');
  const std::string line64(64, '/');  // 100 bytes: 136 characters, on three lines
  const struct {
    ObjectKind kind;
    const char* label;
  } rows[] = {{ObjectKind::kCertificate, "CERTIFICATE"},
              {ObjectKind::kTrustedCertificate, "TRUSTED CERTIFICATE"},
              {ObjectKind::kRequest, "CERTIFICATE REQUEST"}};
  for (const auto& row : rows) {
    facts.kind = row.kind;
    EXPECT_EQ(writer::FormBlock(facts), std::string("-----BEGIN ") + row.label + "-----\n" + line64 + "\n" + line64 +
                                            "\n" + "/////w==\n-----END " + row.label + "-----\n");
  }
}

TEST(Form, OneLineNames) {
  const writer::Name name = {
      A(kCountry, writer::kPrintableString, "AA"),   A(kOrganization, writer::kUtf8String, "Example, Inc."),
      A(kOUnit, writer::kUtf8String, "a"),           A(kOUnit, writer::kUtf8String, "b", true),
      A(kCommonName, writer::kUtf8String, " #x\n "), A("1.2.3.4", writer::kOctetString, "\x01")};
  EXPECT_EQ(writer::OneLineName(name), "C=AA, O=Example\\, Inc., OU=a + OU=b, CN=\\ #x\\0A\\ , 1.2.3.4=#01");
}

// --- Reading blocks -------------------------------------------------------------

using writer::BlockFault;

struct Found {
  int number;
  std::string label;
  std::string der;
  BlockFault fault = BlockFault::kNone;
};

std::vector<Found> Blocks(const std::string& input) {
  std::istringstream in(input);
  writer::BlockReader reader(in);
  writer::Block block;
  std::vector<Found> found;
  while (reader.Next(block)) found.push_back({block.number, block.label, block.der, block.fault});
  return found;
}

bool operator==(const Found& a, const Found& b) {
  return a.number == b.number && a.label == b.label && a.der == b.der && a.fault == b.fault;
}

void PrintTo(const Found& f, std::ostream* os) {
  *os << "{" << f.number << ", " << f.label << ", " << f.der.size() << " bytes, fault " << static_cast<int>(f.fault)
      << "}";
}

const std::string kDer = "\x30\x03\x02\x01\x05";  // MAMCAQU=

TEST(BlockReader, FindsEachBlockAndReportsBadOnesAlone) {
  const std::string good = "-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END CERTIFICATE-----\n";
  const struct Row {
    const char* what;
    std::string input;
    std::vector<Found> expected;
  } rows[] = {
      {"text around a block", "listing text\n" + good + "trailer\n", {{1, "CERTIFICATE", kDer}}},
      {"CR-only line ends",
       "-----BEGIN CERTIFICATE-----\rMAMC\rAQU=\r-----END CERTIFICATE-----\r",
       {{1, "CERTIFICATE", kDer}}},
      {"CR LF, and no break after END",
       "-----BEGIN X509 CERTIFICATE-----\r\nMAMCAQU=\r\n-----END X509 CERTIFICATE-----",
       {{1, "X509 CERTIFICATE", kDer}}},
      {"an empty block costs only itself",
       "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n" + good,
       {{1, "CERTIFICATE", "", BlockFault::kEmpty}, {2, "CERTIFICATE", kDer}}},
      {"a BEGIN inside a block ends it",
       "-----BEGIN CERTIFICATE-----\nMAMC\n" + good,
       {{1, "CERTIFICATE", "", BlockFault::kNoEndBeforeBegin}, {2, "CERTIFICATE", kDer}}},
      {"another END",
       "-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END PRIVATE KEY-----\n" + good,
       {{1, "CERTIFICATE", "", BlockFault::kOtherEnd}, {2, "CERTIFICATE", kDer}}},
      {"no END at all",
       good + "-----BEGIN CERTIFICATE-----\nMAMCAQU=\n",
       {{1, "CERTIFICATE", kDer}, {2, "CERTIFICATE", "", BlockFault::kNoEnd}}},
      {"not base64",
       "-----BEGIN CERTIFICATE-----\nMA!CAQU=\n-----END CERTIFICATE-----\n" + good,
       {{1, "CERTIFICATE", "", BlockFault::kNotBase64}, {2, "CERTIFICATE", kDer}}},
      {"headers before the data",
       "-----BEGIN CERTIFICATE-----\nProc-Type: 4,X\n\nMAMCAQU=\n-----END CERTIFICATE-----\n",
       {{1, "CERTIFICATE", kDer}}},
      {"a BEGIN not at a line's start is text", "x -----BEGIN CERTIFICATE-----\n", {}},
      // A block, but of no kind: never taken for DER of no stated kind.
      {"a BEGIN line with an empty label", "-----BEGIN -----\nMAMCAQU=\n-----END -----\n", {{1, "", kDer}}},
      {"dashes too few for a label", "-----BEGIN ----\nMAMCAQU=\n-----END ----\n", {}},
      // As certificate tools read it: a byte order mark only before the first line.
      {"a byte order mark before the first BEGIN", "\xEF\xBB\xBF" + good, {{1, "CERTIFICATE", kDer}}},
      {"a byte order mark on a later line is text", "x\n\xEF\xBB\xBF" + good + "\xEF\xBB\xBF" + good, {}},
      {"DER, told by its first byte though it holds BEGIN text",
       std::string("\x30\x0f\x0c\x0d-----BEGIN x\n", 17),
       {{1, "", std::string("\x30\x0f\x0c\x0d-----BEGIN x\n", 17)}}},
      {"DER whose length runs past the input", "\x30\x7f\x02\x01\x05", {{1, "", "", BlockFault::kDerLength}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Blocks(row.input), row.expected);
  }
}

// The most a block may hold, BEGIN line and data, and one byte more; in
// text and as DER.
TEST(BlockReader, LargestBlockAndOneByteMore) {
  const std::string begin = "-----BEGIN CERTIFICATE-----\n";
  const std::string end = "-----END CERTIFICATE-----\n";
  for (const size_t extra : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(extra);
    // One data line of 'A's: any count but 4n + 1 is base64 for zero bytes.
    const size_t data = writer::kMaxBlockBytes - begin.size() - 1 + extra;
    ASSERT_NE(data % 4, 1u);
    const std::vector<Found> found = Blocks(begin + std::string(data, 'A') + "\n" + end);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fault, extra == 0 ? BlockFault::kNone : BlockFault::kTooLarge);
    const size_t decoded = data / 4 * 3 + (data % 4 == 0 ? 0 : data % 4 - 1);
    EXPECT_EQ(found[0].der.size(), extra == 0 ? decoded : 0u);

    // A SEQUENCE with a four-byte length: six bytes of header.
    const size_t content = writer::kMaxBlockBytes - 6 + extra;
    std::string der = "\x30\x84";
    for (int shift = 24; shift >= 0; shift -= 8) der += static_cast<char>((content >> shift) & 0xFF);
    der.resize(der.size() + content, '\0');
    const std::vector<Found> as_der = Blocks(der);
    ASSERT_EQ(as_der.size(), 1u);
    EXPECT_EQ(as_der[0].fault, extra == 0 ? BlockFault::kNone : BlockFault::kTooLarge);
    EXPECT_EQ(as_der[0].der.size(), extra == 0 ? der.size() : 0u);
  }
}

TEST(BlockReader, KeepsEachBlocksTextAsItWas) {
  const std::string first = "-----BEGIN CERTIFICATE-----\r\nMAMC\r\nAQU=\r\n-----END CERTIFICATE-----\r\n";
  const std::string second = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----";
  std::istringstream in("Certificate:\n" + first + "between\n" + second);
  writer::BlockReader reader(in);
  writer::Block block;
  ASSERT_TRUE(reader.Next(block));
  EXPECT_EQ(block.raw, first);
  ASSERT_TRUE(reader.Next(block));
  EXPECT_EQ(block.raw, second);
  EXPECT_FALSE(reader.Next(block));
}

TEST(BlockReader, LeavesTheByteOrderMarkOutOfTheBlock) {
  const std::string good = "-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END CERTIFICATE-----\n";
  std::istringstream in("\xEF\xBB\xBF" + good);
  writer::BlockReader reader(in);
  writer::Block block;
  ASSERT_TRUE(reader.Next(block));
  EXPECT_EQ(block.raw, good);
}

TEST(BlockReader, DerTrailingBytesAreCounted) {
  std::istringstream in(kDer + "xyz");
  writer::BlockReader reader(in);
  writer::Block block;
  ASSERT_TRUE(reader.Next(block));
  EXPECT_EQ(block.der, kDer);
  EXPECT_TRUE(reader.is_der());
  EXPECT_EQ(reader.der_trailing(), 3u);
}

TEST(Base64, KnownAnswers) {
  const struct {
    std::string bytes;
    std::string text;
  } rows[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& row : rows) {
    EXPECT_EQ(writer::Base64Encode(row.bytes), row.text);
    EXPECT_EQ(writer::Base64Decode(row.text), row.bytes);
  }
  EXPECT_EQ(writer::Base64Decode("TW\n Fu\r\n"), "Man");
}

// Every padding: none, one, two (each also left out), and three or four,
// which no group can carry.
TEST(Base64, EveryPadding) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } rows[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"TQ==", "M"},
      {"TQ", "M"},
      {"TQ=", std::nullopt},
      {"TWE==", std::nullopt},
      {"T===", std::nullopt},
      {"TQ===", std::nullopt},
      {"TWFu===", std::nullopt},
      {"====", std::nullopt},
      {"TWFu====", std::nullopt},
      {"TWFu=", std::nullopt},
      {"TQ==TQ==", std::nullopt},
      {"T", std::nullopt},
      {"TQ=x", std::nullopt},
      {"T*==", std::nullopt},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(writer::Base64Decode(row.text), row.bytes) << row.text;
}

// --- Reading the decoders' pieces ------------------------------------------------

// INTEGER content octets: known answers, and the encodings DER forbids.
TEST(Reading, Integers) {
  const struct {
    std::string content;
    const char* decimal;  // nullptr: refused
  } rows[] = {
      {std::string(1, '\0'), "0"},
      {"\x01", "1"},
      {"\x7f", "127"},
      {std::string("\x00\x80", 2), "128"},
      {std::string("\x01\x00", 2), "256"},
      {"\xff", "-1"},
      {"\x80", "-128"},
      {"\xff\x7f", "-129"},
      {"\xfb", "-5"},
      {"\x7f" + std::string(19, '\xff'), "730750818665451459101842416358141509827966271487"},
      {"\x80" + std::string(19, '\0'), "-730750818665451459101842416358141509827966271488"},
      {"", nullptr},
      {std::string("\x00\x7f", 2), nullptr},
      {std::string("\x00\x00", 2), nullptr},
      {"\xff\x80", nullptr},
      {"\xff\xff", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.content));
    if (row.decimal == nullptr) {
      EXPECT_THROW(writer::ReadInteger(row.content), writer::DecodeError);
    } else {
      EXPECT_EQ(writer::Decimal(writer::ReadInteger(row.content)), row.decimal);
    }
  }
}

// Serial numbers and versions the reading takes or refuses.
TEST(Reading, SerialsAndVersions) {
  for (const SerialRow& row : kSerialRows) {
    SCOPED_TRACE(::testing::PrintToString(row.serial));
    Facts facts = Clean();
    facts.serial = row.serial;
    EXPECT_EQ(Readable(facts), row.taken);
  }
  for (const VersionRow& row : kVersionRows) {
    // In the facts an empty version is one left out: the decoders tell the two apart.
    if (row.version && row.version->empty()) continue;
    SCOPED_TRACE(row.version ? ::testing::PrintToString(*row.version) : "left out");
    Facts facts = Clean();
    facts.version = row.version.value_or("");
    EXPECT_EQ(Readable(facts), row.taken);
  }
}

TEST(Der, ElementLength) {
  const struct {
    std::string der;
    size_t length;
  } rows[] = {
      {kDer, 5},
      {kDer + "tail", 5},
      {std::string("\x30\x81\x02\x05\x05", 5), 5},
      {std::string("\x30\x82\x00\x01\x00", 5), 5},
      {"\x30\x87" + std::string(7, '\0'), 9},  // seven length octets, the most taken
      {"\x30\x88" + std::string(8, '\0'), 0},
      {std::string("\x1f\x01\x00", 3), 0},  // a tag number above 30
      {"\x30\x80\x00\x00", 0},              // indefinite length
      {"\x30\x05\x00", 0},                  // longer than the input
      {"\x30", 0},
      {"", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(writer::DerElementLength(row.der), row.length);
}

}  // namespace
}  // namespace pemfields::testing
