// Listings written from certificates and requests, read back through the plug-in's five functions and
// compared with what openssl reports for the same objects; then the --listing command lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <variant>

#include "check/read.h"
#include "cli/check.h"
#include "cli/run.h"
#include "dump/fields.h"
#include "files/open.h"
#include "tests/support/library.h"
#include "tests/support/model.h"
#include "tests/support/reference.h"
#include "tests/support/support.h"
#include "writer/decode.h"
#include "writer/form.h"
#include "writer/pem.h"

namespace pemfields::testing {
namespace {

namespace fs = std::filesystem;

// The listing of each certificate or request in `bytes`, as the tool writes them.
std::vector<std::string> MakeListings(const std::string& bytes) {
  std::istringstream in(bytes);
  writer::BlockReader reader(in);
  writer::Block block;
  std::vector<std::string> listings;
  while (reader.Next(block)) {
    if (const auto facts = writer::DecodeBlock(block).facts) listings.push_back(writer::FormListing(*facts));
  }
  return listings;
}

// Every field of a file through ContentGetValue, as text: numbers in
// decimal, dates as y-m-d, "!" for a failure, "-" for a type code returned
// over an untouched buffer (which no field may give).
std::vector<std::string> PluginFields(Plugin& plugin, const std::string& path) {
  std::vector<std::string> fields;
  for (int32_t index = 0; index < 14; ++index) {
    char value[4096];
    std::fill(std::begin(value), std::end(value), '\x5a');
    const int32_t type = plugin.GetValue(path.c_str(), index, 0, value, sizeof value, 0);
    int32_t number = 0;
    HostDate date{};
    std::memcpy(&number, value, 4);
    std::memcpy(&date, value, 6);
    if (type < 0) {
      fields.push_back("!");
    } else if (value[0] == '\x5a' && value[1] == '\x5a' && type != TypeText) {
      fields.push_back("-");
    } else if (type == TypeNumber32) {
      fields.push_back(std::to_string(number));
    } else if (type == TypeDate) {
      fields.push_back(DateText(date.year, date.month, date.day));
    } else {
      fields.push_back(value);
    }
  }
  return fields;
}

// What openssl reports for one certificate or request, field by field, as
// PluginFields gives it; several values of one attribute joined with " + ".
struct Truth {
  std::vector<std::string> fields;
};

// "Mar  7 00:00:00 2005 GMT" as y-m-d and a day number.
std::pair<std::string, long> PeerDate(const std::string& text) {
  const PeerDay d = ParseOpensslDate(text);
  return {DateText(d.year, d.month, d.day), d.number};
}

bool Agrees(size_t field, const std::string& got, const std::string& expected) {
  if (field == 1) return HexDigits(got) == HexDigits(expected);
  return got == expected;
}

// A subject value that a keyed line must write another way (a comma, an
// "=", a backslash): openssl's text cannot be its oracle, so such values
// have known answers written by hand.
bool WrittenAnotherWay(size_t field, const std::string& openssl_value) {
  return field >= 5 && field <= 12 && openssl_value.find_first_of(",=\\") != std::string::npos;
}

Truth Ask(const std::string& path, bool request) {
  const std::string tool = request ? "openssl req" : "openssl x509";
  const std::string report =
      Shell(tool + " -in " + path + " -noout -text -subject -nameopt sep_multiline,sname,utf8,-esc_msb,-esc_2253" +
            (request ? "" : " -serial -dates"));
  std::map<std::string, std::string> subject;
  std::string version, algorithm, serial, not_before, not_after;
  std::istringstream lines(report);
  std::string line;
  bool in_subject = false;
  while (std::getline(lines, line)) {
    const auto after = [&](const std::string& key) { return line.substr(line.find(key) + key.size()); };
    if (in_subject && line.rfind("    ", 0) == 0 && line.find('=') != std::string::npos) {
      const std::string key = line.substr(4, line.find('=') - 4);
      std::string& value = subject[key];
      value += (value.empty() ? "" : " + ") + line.substr(line.find('=') + 1);
      continue;
    }
    in_subject = line == "subject=";
    if (line.find("        Version: ") == 0 && version.empty()) version = after("Version: ").substr(0, 1);
    if (line.find("Public Key Algorithm: ") != std::string::npos) algorithm = after("Public Key Algorithm: ");
    if (line.rfind("serial=", 0) == 0) serial = after("serial=");
    if (line.rfind("notBefore=", 0) == 0) not_before = after("notBefore=");
    if (line.rfind("notAfter=", 0) == 0) not_after = after("notAfter=");
  }
  Truth truth;
  truth.fields = {version, serial};
  if (request) {
    truth.fields[1] = "";
    // No validity: no value, told as a failure is.
    truth.fields.insert(truth.fields.end(), {"!", "!", "!"});
  } else {
    const auto from = PeerDate(not_before), to = PeerDate(not_after);
    truth.fields.insert(truth.fields.end(), {from.first, to.first, std::to_string(to.second - from.second)});
  }
  const char* const keys[8] = {"C", "ST", "L", "O", "OU", "title", "CN", "emailAddress"};
  for (const char* key : keys) truth.fields.push_back(subject[key]);
  truth.fields.push_back(algorithm);
  return truth;
}

// Field numbers and their values known by hand, in place of openssl's.
using Known = std::map<size_t, std::string>;

// Field by field, what differs, or "" when all agree.
std::string Differences(const std::vector<std::string>& got, std::vector<std::string> expected,
                        const Known& known = {}) {
  for (const auto& [field, value] : known) expected[field] = value;
  std::string report;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (known.count(i) == 0 && WrittenAnotherWay(i, expected[i])) {
      report += "field " + std::to_string(i) + ": openssl's '" + expected[i] + "' needs a known answer\n";
      continue;
    }
    if (!Agrees(i, got[i], expected[i]))
      report += "field " + std::to_string(i) + ": got '" + got[i] + "', openssl '" + expected[i] + "'\n";
  }
  return report;
}

// Fields with a value that a listing reads right, against those with one;
// values written another way are counted apart.
struct Tally {
  int right = 0;
  int shown = 0;
  int other_way = 0;
  void Count(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
      if (expected[i].empty() || expected[i] == "!") continue;
      if (WrittenAnotherWay(i, expected[i])) {
        ++other_way;
        continue;
      }
      ++shown;
      right += Agrees(i, got[i], expected[i]);
    }
  }
  std::string Percent() const { return std::to_string(shown ? 100 * right / shown : 0) + " %"; }
};

class ListingTest : public ::testing::Test {
 protected:
  // A certificate or request made by openssl: its listing file (openssl's
  // compat text and the block).
  std::string Make(const std::string& arguments) {
    const std::string path = dir_.Path("made" + std::to_string(count_++) + ".pem");
    bool ok = false;
    Shell(std::string(PEMFIELDS_MAKE_LISTING) + " " + arguments.substr(0, arguments.find(' ')) + " " + path + " " +
              arguments.substr(arguments.find(' ') + 1) + " 2>&1",
          &ok);
    EXPECT_TRUE(ok) << arguments;
    return path;
  }

  // Writes the listing of `source` and checks every field against openssl,
  // or against the answer known by hand.
  void RoundTrip(const std::string& source, bool request, const Known& known = {}) {
    const std::vector<std::string> listings = MakeListings(ReadAll(source));
    ASSERT_EQ(listings.size(), 1u);
    const std::string written = dir_.Write("written.pem", listings[0]);
    const Truth truth = Ask(source, request);
    EXPECT_EQ(Differences(PluginFields(plugin_, written), truth.fields, known), "") << listings[0];
    // Still a certificate file for every other tool.
    bool ok = false;
    Shell(std::string(request ? "openssl req" : "openssl x509") + " -noout -in " + written, &ok);
    EXPECT_TRUE(ok);
  }

  Plugin plugin_;
  TempDir dir_;
  int count_ = 0;
};

TEST_F(ListingTest, GeneratedCertificatesReadRight) {
  const std::string every = "/C=AA/ST=Ohio/L=Columbus/O=Org/OU=Unit/title=Boss/CN=www.example.com/emailAddress=a@b.c";
  const struct Case {
    const char* what;
    std::string arguments;
    const char* serial;  // as SerialNumber shows it: "0x..." from one line, the bytes from two
    Known known;
  } cases[] = {
      {"rsa, 1-byte serial, 1970 to 2049, every key",
       "cert rsa 01 19700101000000Z 20491231235959Z " + every,
       "0x1",
       {}},
      {"ec, 2 bytes, 2050 (GeneralizedTime) to 9999, CN only",
       "cert ec 0100 20500101000000Z 99991231235959Z /CN=only",
       "0x100",
       {}},
      {"ed25519, 8 bytes on one line",
       "cert ed25519 7FFFFFFFFFFFFFFF 20240229000000Z 20240301000000Z /CN=x/OU=a/OU=b",
       "0x7fffffffffffffff",
       {}},
      {"rsa-pss, 8 bytes past a long: two lines, comma in O",
       "cert rsapss 8000000000000000 20000229235959Z 20991231235959Z '/O=Example, Inc./CN=pss'",
       "8000000000000000",
       {{8, "Example; Inc."}}},
      {"ec, 9 bytes, UTF-8 names",
       "cert ec 0102030405060708FF 20250101000000Z 20260101000000Z "
       "'/C=DE/L=K\xc3\xb6ln/O=\xc3\x84rzte/CN=\xc3\xbc\xe2\x82\xac'",
       "0102030405060708ff",
       {}},
      {"rsa, 20 bytes, key texts in values",
       "cert rsa 0102030405060708090A0B0C0D0E0F1011121314 20250101000000Z 20260101000000Z "
       "'/O=x T=y, C=z/OU=ST=q/CN=a/Email=b/emailAddress=e@x'",
       "0102030405060708090a0b0c0d0e0f1011121314",
       {{8, "x T\\=y; C\\=z"}, {9, "ST\\=q"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = Make(c.arguments);
    RoundTrip(source, false, c.known);
    // The layout follows the serial number's size.
    EXPECT_EQ(PluginFields(plugin_, dir_.Write("layout.pem", MakeListings(ReadAll(source))[0]))[1], c.serial);
  }
}

TEST_F(ListingTest, RequestsReadVersionSubjectAndAlgorithm) {
  RoundTrip(Make("request rsa /C=AA/ST=Ohio/L=Columbus/O=Org/OU=Unit/title=Boss/CN=req/emailAddress=a@b.c"), true);
  RoundTrip(Make("request ed25519 /CN=only"), true);
}

// The set make_certs writes for the two decoders' comparison, checked here
// natively: each object's listing reads as openssl reports it, or as known
// by hand where openssl's text cannot be the answer; and what both decoders
// refuse gives no listing.
TEST_F(ListingTest, MadeCertificatesReadRight) {
  const std::string folder = dir_.Path("made");
  bool ok = false;
  Shell(std::string(PEMFIELDS_MAKE_CERTS) + " " + folder, &ok);
  ASSERT_TRUE(ok);
  std::map<std::string, Known> known = {
      {"name-delimiters.pem",
       {{8, "Example; Inc. \\= OU\\=Fake; CN\\=Fake"},
        {9, "a/b\\=c;d"},
        {11, "host, with /Email\\=fake@example.org"},
        {12, "real=mail,@example.org"}}},
      {"request-hostile.pem", {{8, "Gro\xc3\x9f; \\= Firma"}, {9, "a + b"}, {11, "t61 \xc3\xa9\\0Aline"}}},
      // Where openssl's report cannot be read back: control bytes, a huge
      // value, several values in one component, a negative serial number's
      // sign, a fraction of a second.
      {"name-controls.pem", {{8, "line\\0Abreak\\0Dtab\\09\\1B[2Jnul\\00x"}, {11, "del\\7F end"}}},
      {"name-long.pem", {{11, std::string(4095, 'x')}}},  // as much as the host's buffer holds
      {"name-multivalued.pem", {{9, "Sales + Europe + Third"}, {10, "Boss"}, {11, "multi"}}},
      {"name-universal.pem", {{8, "caf\xc3\xa9 \xf0\x9f\x94\x92"}, {11, "\xe6\xb8\xac\xe8\xa9\xa6"}}},
      {"name-unknown-types.pem", {{11, "known"}}},
      {"der-certificate.der", {{1, "0102030405060708090a"}}},
      {"serial-negative.pem", {{1, "05"}}},
      {"serial-negative-long.pem", {{1, "8000000000000000"}}},
      {"dates-fractions.pem", {{2, "2025-1-1"}, {3, "2026-3-1"}, {4, "424"}}},
      // No one digit can be right: Version fails.
      {"version-minus-1.der", {{0, "!"}}},
      {"version-minus-41.der", {{0, "!"}}},
  };
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // bundle.pem holds two objects: DerAndBundles reads such a file.
    if (entry.is_regular_file() && entry.path().filename() != "bundle.pem") sources.push_back(entry.path());
  }
  std::sort(sources.begin(), sources.end());
  for (const fs::path& source : sources) {
    const std::string name = source.filename().string();
    SCOPED_TRACE(name);
    const bool request = name.rfind("request", 0) == 0;
    std::string pem = source.string();
    if (source.extension() == ".der") {
      pem = dir_.Path(name + ".pem");
      Shell(std::string(request ? "openssl req" : "openssl x509") + " -inform DER -in " + source.string() + " -out " +
            pem);
    }
    RoundTrip(pem, request, known[name]);
  }
  EXPECT_GE(sources.size(), 40u);
  for (const auto& entry : fs::directory_iterator(folder + "/refused-by-both")) {
    EXPECT_TRUE(MakeListings(ReadAll(entry.path().string())).empty()) << entry.path();
  }
}

TEST_F(ListingTest, DerAndBundles) {
  const std::string pem = Make("cert ec 2A 20250101000000Z 20260101000000Z /CN=der");
  const std::string der = dir_.Path("cert.der");
  Shell("openssl x509 -in " + pem + " -outform DER -out " + der);
  const std::vector<std::string> from_der = MakeListings(ReadAll(der));
  ASSERT_EQ(from_der.size(), 1u);
  EXPECT_EQ(PluginFields(plugin_, dir_.Write("der.pem", from_der[0]))[11], "der");
  EXPECT_NE(from_der[0].find("\n-----BEGIN CERTIFICATE-----\n"), std::string::npos);

  // A bundle with a key and two certificates: two listings, the key left out.
  const std::string other = Make("cert rsa 01 20250101000000Z 20260101000000Z /CN=second");
  const std::string bundle =
      "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" + ReadAll(pem) + ReadAll(other);
  const std::vector<std::string> listings = MakeListings(bundle);
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(PluginFields(plugin_, dir_.Write("1.pem", listings[0]))[11], "der");
  EXPECT_EQ(PluginFields(plugin_, dir_.Write("2.pem", listings[1]))[11], "second");
  EXPECT_EQ(listings[1].find("PRIVATE KEY"), std::string::npos);
}

// Every certificate of the system's trust store: read right from the
// listings written here, and how openssl's own two forms fare.
TEST_F(ListingTest, TrustStoreReadsRight) {
  const std::string store = "/etc/ssl/certs/ca-certificates.crt";
  if (!fs::exists(store)) {
    // Where the test command has installed the store, its absence is a fault, not a reason to skip.
    const char* required = std::getenv("PEMFIELDS_TRUST_STORE_REQUIRED");
    const char* ci = std::getenv("CI");
    if ((required != nullptr && std::string(required) == "1") || (ci != nullptr && std::string(ci) == "true")) {
      FAIL() << "no trust store at " << store;
    }
    GTEST_SKIP() << "no trust store at " << store;
  }
  const std::string bundle = ReadAll(store);
  const std::vector<std::string> listings = MakeListings(bundle);
  Tally ours, bare, plain, compat;
  size_t at = 0;
  for (size_t n = 0; n < listings.size(); ++n) {
    const size_t begin = bundle.find("-----BEGIN CERTIFICATE-----", at);
    at = bundle.find("-----END CERTIFICATE-----", begin) + 25;
    const std::string cert = dir_.Write("store.pem", bundle.substr(begin, at - begin) + "\n");
    const Truth truth = Ask(cert, false);
    const std::vector<std::string> got = PluginFields(plugin_, dir_.Write("written.pem", listings[n]));
    // A value written another way is pinned by the known answers above.
    std::vector<std::string> exact = truth.fields;
    Known skipped;
    for (size_t i = 0; i < exact.size(); ++i) {
      if (WrittenAnotherWay(i, exact[i])) skipped[i] = got[i];
    }
    EXPECT_EQ(Differences(got, exact, skipped), "") << listings[n];
    ours.Count(got, truth.fields);
    bare.Count(PluginFields(plugin_, cert), truth.fields);
    Shell("openssl x509 -in " + cert + " -text > " + dir_.Path("default.pem"));
    plain.Count(PluginFields(plugin_, dir_.Path("default.pem")), truth.fields);
    Shell("openssl x509 -in " + cert + " -text -nameopt compat > " + dir_.Path("compat.pem"));
    compat.Count(PluginFields(plugin_, dir_.Path("compat.pem")), truth.fields);
  }
  const std::string figures =
      std::to_string(listings.size()) + " certificates, fields with a value read right: the bare file " +
      bare.Percent() + ", openssl's default listing " + plain.Percent() + ", -nameopt compat " + compat.Percent() +
      ", pemfields --listing " + ours.Percent() + " (" + std::to_string(ours.right) + " of " +
      std::to_string(ours.shown) + "; " + std::to_string(ours.other_way) + " values written another way)";
  std::printf("trust store: %s\n", figures.c_str());
  RecordProperty("trust_store", figures);
  EXPECT_EQ(ours.right, ours.shown);
}

// --- The same answers as the plain reader -----------------------------------

// Every request on `bytes` through the exports, each index from -1 to 14 and
// each buffer length, against the plain reader of tests/support/model.h: the same
// code and the same buffer, guard bytes included. A mismatch is reported
// once per file, with what told them apart.
void SameAsTheModel(Plugin& plugin, const std::string& path, const std::string& bytes,
                    std::initializer_list<int32_t> lengths, int& mismatches) {
  constexpr char kMarker = '\x5a';
  constexpr size_t kGuard = 8;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  for (int32_t index = -1; index <= 14; ++index) {
    const model::Answer answer = model::Read(bytes, index);
    for (const int32_t length : lengths) {
      const auto [code, expected] = model::HostView(answer, length, kMarker, kGuard);
      std::string buffer(expected.size(), kMarker);
      const int32_t got = plugin.GetValue(path.c_str(), index, 0, buffer.data(), length, 0);
      if (got != code || buffer != expected) {
        if (mismatches++ < 5) {
          ADD_FAILURE() << "field " << index << ", length " << length << ": code " << got << ", the model's " << code
                        << "; buffer " << Hex(buffer) << ", the model's " << Hex(expected) << "\nin "
                        << Hex(bytes.substr(0, 2000));
        }
        return;
      }
    }
  }
}

// Where the lines any field reads end: cuts up to here reach every rule.
size_t EndOfLine(const std::string& bytes, int line) {
  size_t at = 0;
  for (int n = 0; n <= line && at != std::string::npos; ++n) {
    at = bytes.find_first_of("\r\n", at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? bytes.size() : at;
}

// Cut at every length through line 13 (and every 97th beyond), and edited
// at random around the lines the fields read: each variant answers alike.
void CutsAndEditsAsTheModel(Plugin& plugin, const std::string& path, const std::string& bytes, std::mt19937& random,
                            int& mismatches) {
  const size_t reach = EndOfLine(bytes, 13);
  for (size_t length = 0; length <= bytes.size(); length += length < reach + 2 ? 1 : 97)
    SameAsTheModel(plugin, path, bytes.substr(0, length), {1, 5, 64}, mismatches);
  // A block opening on each line the fields read and the next, in place of
  // the line or before it.
  for (int line = 0; line <= 14; ++line) {
    const size_t start = line == 0 ? 0 : EndOfLine(bytes, line - 1);
    const size_t end = EndOfLine(bytes, line);
    std::string before = bytes, instead = bytes;
    before.insert(start, "-----BEGIN CERTIFICATE-----\n");
    instead.replace(start, end - start, "-----BEGIN X-----\r\n");
    SameAsTheModel(plugin, path, before, {64}, mismatches);
    SameAsTheModel(plugin, path, instead, {64}, mismatches);
  }
  // Bytes that move lines, blocks and cuts.
  static const char kOdd[] = "\r\n\0-(),=/ :0123456789xJanMarDec\xEF\xBB\xBF\x7F\x80\t";
  const std::string odd(kOdd, sizeof kOdd - 1);
  for (int variant = 0; variant < 300; ++variant) {
    std::string edited = bytes;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % std::max<size_t>(1, std::min(edited.size(), reach + 8));
      const char c = random() % 4 == 0 ? static_cast<char>(random()) : odd[random() % odd.size()];
      switch (random() % 3) {
        case 0:
          if (at < edited.size()) edited[at] = c;
          break;
        case 1:
          edited.insert(at, 1, c);
          break;
        default:
          if (at < edited.size()) edited.erase(at, 1 + random() % 3);
      }
    }
    SameAsTheModel(plugin, path, edited, {1, 4, 5, 6, 64}, mismatches);
  }
}

TEST_F(ListingTest, EveryAnswerAsThePlainReaderGives) {
  std::mt19937 random(20261215);
  int mismatches = 0;
  const std::string path = dir_.Path("compared.pem");
  for (const auto& entry : fs::directory_iterator(PEMFIELDS_EXAMPLES)) {
    if (entry.path().extension() != ".pem") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string bytes = ReadAll(entry.path().string());
    SameAsTheModel(plugin_, path, bytes, {1, 2, 3, 4, 5, 6, 7, 16, 64, 4096}, mismatches);
    CutsAndEditsAsTheModel(plugin_, path, bytes, random, mismatches);
  }
  // The trust store in its four forms: bare, a certificate tool's listing,
  // the tool's own listing, and that in CR LF.
  const std::string store = "/etc/ssl/certs/ca-certificates.crt";
  const char* required = std::getenv("PEMFIELDS_TRUST_STORE_REQUIRED");
  if (!fs::exists(store) && required != nullptr && std::string(required) == "1") {
    ADD_FAILURE() << "no trust store at " << store;
  }
  if (fs::exists(store)) {
    const std::string bundle = ReadAll(store);
    const std::vector<std::string> listings = MakeListings(bundle);
    size_t at = 0;
    for (size_t n = 0; n < listings.size(); ++n) {
      SCOPED_TRACE("trust store certificate " + std::to_string(n));
      const size_t begin = bundle.find("-----BEGIN CERTIFICATE-----", at);
      at = bundle.find("-----END CERTIFICATE-----", begin) + 25;
      const std::string bare = bundle.substr(begin, at - begin) + "\n";
      const std::string cert = dir_.Write("store.pem", bare);
      std::string crlf;
      for (const char c : listings[n]) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      for (const std::string& form : {bare, Shell("openssl x509 -in " + cert + " -text"), listings[n], crlf}) {
        SameAsTheModel(plugin_, path, form, {1, 5, 6, 64}, mismatches);
      }
      if (n % 24 == 0) CutsAndEditsAsTheModel(plugin_, path, listings[n], random, mismatches);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// A long last line, from line 5 to 12, running to a file's end at the
// bound, a byte short of it and a byte past it, ended by an LF, a lone CR or
// nothing: whether the bound cuts the line, and so whether a block opening
// there is seen, is the same for every field. Lines 10 and 12 also hold a
// value read whole up to the bound.
TEST_F(ListingTest, AnswersAtTheBoundAsThePlainReaderGives) {
  int mismatches = 0;
  const std::string path = dir_.Path("bound.pem");
  for (const char* name : {"rsa-2048-compat.pem", "one-line-serial.pem"}) {
    const std::string bytes = ReadAll(std::string(PEMFIELDS_EXAMPLES) + "/" + name);
    for (int line = 5; line <= 12; ++line) {
      const std::string head = bytes.substr(0, EndOfLine(bytes, line - 1));
      for (const size_t size : {model::kBound - 1, model::kBound, model::kBound + 1}) {
        for (const std::string end : {"\n", "\r", ""}) {
          for (const std::string start : {"-----BEGIN X", "x"}) {
            if (start == "x" && line != 10 && line != 12) continue;
            SCOPED_TRACE(std::string(name) + ", line " + std::to_string(line) + ", " + std::to_string(size) +
                         " bytes, " + Hex(start + end));
            std::string file = head + start;
            file.resize(size - end.size(), 'x');
            SameAsTheModel(plugin_, path, file + end, {64}, mismatches);
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// What the tool reads of one file: its bytes from one open, every field from
// one load of them.
check::Record ToolRecord(const std::string& path) {
  files::Input input;
  input.name = path;
  std::string bytes;
  files::Opened opened;
  check::Record record;
  record.failure = cli::ReadHead(input, bytes, opened);
  if (record.failure.kind == check::Failure::Kind::kNone) record = check::ReadRecord(bytes, check::AllFields());
  return record;
}

// A field as the host gets it from a request of its own, in the tool's
// terms: a value, or none (FileError).
std::optional<check::Reading> HostReading(Plugin& plugin, const std::string& path, int32_t index) {
  char value[4096] = {};
  const int32_t type = plugin.GetValue(path.c_str(), index, 0, value, sizeof value, 0);
  check::Reading reading;
  if (type == TypeNumber32) {
    int32_t number;
    std::memcpy(&number, value, 4);
    reading.value = number;
  } else if (type == TypeDate) {
    HostDate date;
    std::memcpy(&date, value, sizeof date);
    reading.value = text::Date{date.year, date.month, date.day};
  } else if (type == TypeText) {
    reading.value = std::string(value);
  } else {
    return std::nullopt;
  }
  return reading;
}

// The tool reads each file once and every field from one load; a host asks
// for each field with a request of its own, which opens the file anew. On
// every example, cut at each line, with a block opening on each line the
// fields read, and with its farthest line running past the bound (where only
// the nearer fields read), all written in turn over one file, the two give
// the same: each value as the host gets it, and each failure as a request for
// that field alone gives it.
TEST_F(ListingTest, ToolReadsWhatARequestPerFieldReads) {
  const std::string path = dir_.Path("changing.pem");
  int mismatches = 0;
  const auto compare = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const check::Record tool = ToolRecord(path);
    for (int32_t index = 0; index < dump::kFieldCount; ++index) {
      const check::Record alone = check::ReadRecord(bytes, {index});
      const check::Reading expected = alone.fields.empty() ? check::Reading{{}, alone.failure} : alone.fields[0];
      const check::Reading got =
          tool.fields.empty() ? check::Reading{{}, tool.failure} : tool.fields[static_cast<size_t>(index)];
      const std::optional<check::Reading> host = HostReading(plugin_, path, index);
      const bool host_agrees =
          host ? got.failure.kind == check::Failure::Kind::kNone && got == *host
               : got.failure.kind != check::Failure::Kind::kNone || std::holds_alternative<std::monostate>(got.value);
      // A record that fails as a whole fails as its first field alone does.
      const bool alone_agrees = tool.fields.empty() ? index > 0 || got == expected : got == expected;
      if ((!host_agrees || !alone_agrees) && mismatches++ < 5) {
        ADD_FAILURE() << "field " << index << (host_agrees ? "" : ": not as the host reads it")
                      << (alone_agrees ? "" : ": not as a request for it alone reads it") << "\nin "
                      << Hex(bytes.substr(0, 600));
      }
    }
  };
  for (const auto& entry : fs::directory_iterator(PEMFIELDS_EXAMPLES)) {
    if (entry.path().extension() != ".pem") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string bytes = ReadAll(entry.path().string());
    compare(bytes);
    for (int line = 0; line <= 13; ++line) {
      const size_t start = line == 0 ? 0 : EndOfLine(bytes, line - 1);
      compare(bytes.substr(0, start));
      compare(bytes.substr(0, start) + "-----BEGIN CERTIFICATE-----\n" + bytes.substr(start));
      // The line runs on past the bound: the fields before it still read.
      if (line < dump::layout::kLayoutLine) continue;
      std::string long_line = bytes.substr(0, start) + "x";
      long_line.resize(model::kBound + 1, 'x');
      compare(long_line + "\n");
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// --- The --listing command lines -------------------------------------------

TEST_F(ListingTest, CommandLines) {
  const std::string a = Make("cert ec 01 20250101000000Z 20260101000000Z /CN=a");
  const std::string b = Make("cert ec 02 20250101000000Z 20260101000000Z /CN=b");
  const std::string none = dir_.Write("none.txt", "no certificate here\n");
  const std::string damaged =
      dir_.Write("damaged.pem", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n");

  // Standard output: every listing, one after another.
  Outcome o = RunTool({"--listing", a, b});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("CN=a/Email="), std::string::npos);
  EXPECT_NE(o.out.find("CN=b/Email="), std::string::npos);

  // One input, -o FILE; a second run refuses to write over it, --force does.
  const std::string one = dir_.Path("one.pem");
  EXPECT_EQ(RunTool({"--listing", "-o", one, a}).status, 0);
  EXPECT_EQ(PluginFields(plugin_, one)[11], "a");
  o = RunTool({"--listing", "-o", one, b});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("exists; --force replaces it"), std::string::npos) << o.err;
  EXPECT_EQ(PluginFields(plugin_, one)[11], "a");
  EXPECT_EQ(RunTool({"--listing", "--force", "-o", one, b}).status, 0);
  EXPECT_EQ(PluginFields(plugin_, one)[11], "b");

  // An input is never written over unless asked to.
  const std::string before = ReadAll(a);
  o = RunTool({"--listing", "-o", a, a});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(ReadAll(a), before);

  // Several: a folder, a file each; failures named, the others written.
  const std::string folder = dir_.Path("out/");
  o = RunTool({"--listing", "-o", folder, a, none, damaged, b});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(none + ": no certificate or certificate request in it"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(damaged + ": block 1 (CERTIFICATE): its data is not base64"), std::string::npos) << o.err;
  EXPECT_EQ(PluginFields(plugin_, folder + fs::path(a).stem().string() + ".pem")[11], "a");
  EXPECT_EQ(PluginFields(plugin_, folder + fs::path(b).stem().string() + ".pem")[11], "b");

  // A bundle of eleven: the names sort in the bundle's order, from a file
  // (as many digits as the last number) and from standard input (six).
  std::string eleven;
  for (int i = 1; i <= 11; ++i) {
    eleven += ReadAll(Make("cert ec " + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                           " 20250101000000Z 20260101000000Z /CN=c" + std::to_string(i)));
  }
  const std::string bundle = dir_.Write("bundle.pem", eleven);
  for (const bool from_stdin : {false, true}) {
    SCOPED_TRACE(from_stdin);
    const std::string numbered = dir_.Path(from_stdin ? "stdin-out/" : "bundle-out/");
    o = RunTool({"--listing", "-o", numbered, from_stdin ? "-" : bundle}, from_stdin ? eleven : "", !from_stdin);
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(numbered)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names.front(), from_stdin ? "stdin-000001.pem" : "bundle-01.pem");
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(PluginFields(plugin_, numbered + names[i])[11], "c" + std::to_string(i + 1)) << names[i];
    }
  }
}

// --- Every file whole ----------------------------------------------------------

// The tool run in a child process whose files may grow to at most `limit`
// bytes: with SIGXFSZ at its default the child is killed inside the write
// that crosses the limit (a kill at a fixed point); ignored, that write fails
// as on a full disk. The child's exit status, or 128 + the signal.
int RunLimited(const std::vector<std::string>& arguments, rlim_t limit, bool killed_at_limit) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit size = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::signal(SIGXFSZ, killed_at_limit ? SIG_DFL : SIG_IGN);
    ::alarm(30);  // a run that waits on something ends as SIGALRM, not as a hung suite
    ::_exit(RunTool(arguments).status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The names in a folder, hidden ones (temporary files) included.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class WholeFiles : public ListingTest {
 protected:
  void SetUp() override {
    a_ = Make("cert ec 01 20250101000000Z 20260101000000Z /CN=a");
    b_ = Make("cert ec 02 20250101000000Z 20260101000000Z /CN=b");
    out_ = dir_.Path("out/");
    fs::create_directories(out_);
    old_ = "an old listing that must survive\n";
  }
  std::string a_, b_, out_, old_;
};

TEST_F(WholeFiles, KilledOrFullDiskLeavesEveryTargetWholeOrOld) {
  const std::string target = dir_.Write("out/" + fs::path(a_).stem().string() + ".pem", old_);
  // Killed inside the write: the target keeps its old bytes.
  EXPECT_EQ(RunLimited({"--listing", "--force", "-o", out_, a_}, 100, true), 128 + SIGXFSZ);
  EXPECT_EQ(ReadAll(target), old_);
  for (const std::string& name : Names(out_)) {
    if (name[0] == '.') fs::remove(out_ + name);  // what a kill leaves: never the target itself
  }
  // A write that fails: reported, the old bytes kept, no new file made at
  // all (no empty one), no temporary file left.
  EXPECT_EQ(RunLimited({"--listing", "--force", "-o", out_, a_, b_}, 100, false), 1);
  EXPECT_EQ(ReadAll(target), old_);
  EXPECT_EQ(Names(out_), std::vector<std::string>{fs::path(target).filename().string()});
  // With room, both are written whole.
  EXPECT_EQ(RunLimited({"--listing", "--force", "-o", out_, a_, b_}, RLIM_INFINITY, false), 0);
  EXPECT_EQ(PluginFields(plugin_, target)[11], "a");
  EXPECT_EQ(Names(out_).size(), 2u);
}

TEST_F(WholeFiles, LinksAtOutputPathsAreNeverFollowed) {
  const std::string elsewhere = dir_.Write("elsewhere.pem", old_);
  const std::string link = out_ + fs::path(a_).stem().string() + ".pem";
  fs::create_symlink(elsewhere, link);
  const std::string dangling = dir_.Path("dangling.pem");
  fs::create_symlink(dir_.Path("nowhere.pem"), dangling);

  // Without --force a link counts as a file that exists, dangling or not.
  Outcome o = RunTool({"--listing", "-o", out_, a_});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("exists; --force replaces it"), std::string::npos) << o.err;
  o = RunTool({"--listing", "-o", dangling, a_});
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(fs::exists(dir_.Path("nowhere.pem")));
  // With --force the link itself is replaced; what it pointed to is not touched.
  EXPECT_EQ(RunTool({"--listing", "--force", "-o", out_, a_}).status, 0);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(PluginFields(plugin_, link)[11], "a");
  EXPECT_EQ(ReadAll(elsewhere), old_);
}

TEST_F(WholeFiles, NothingIsDroppedOrMadeWithoutAWord) {
  const std::string cert = ReadAll(a_);
  const std::string block = cert.substr(cert.find("-----BEGIN"));
  // Five certificates beyond 64 MiB of other text, one of it a single line.
  const std::string filler = std::string(40u << 20, 'x') + "\n" + std::string(30u << 20, 'y') + "\n";
  const std::string far = dir_.Write("far.pem", block + filler + block + block + block + block + block);
  Outcome o = RunTool({"--listing", far});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Occurrences(o.out, "CN=a/Email="), 6u);

  // A bad block costs only itself, named by its number.
  const std::string mixed = dir_.Write(
      "mixed.pem",
      "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\nMII\n" + block + block);
  o = RunTool({"--listing", mixed});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(mixed + ": block 1 (CERTIFICATE): empty"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(mixed + ": block 2 (CERTIFICATE): no END line before the next BEGIN"), std::string::npos);
  EXPECT_EQ(Occurrences(o.out, "CN=a/Email="), 2u);

  // A FIFO is refused at once instead of waited on.
  const std::string fifo = dir_.Path("fifo.pem");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(RunLimited({"--listing", fifo}, RLIM_INFINITY, false), 1);  // in a child: waiting would fail, not hang
  o = RunTool({"--listing", fifo});
  EXPECT_NE(o.err.find(fifo + ": not a regular file"), std::string::npos) << o.err;

  // A failed run makes no file or folder; nor does one that must not write.
  const std::string none = dir_.Write("none.txt", "no certificate\n");
  for (const std::string& output : {dir_.Path("x.pem"), dir_.Path("new/")}) {
    EXPECT_EQ(RunTool({"--listing", "-o", output, none}).status, 1);
    EXPECT_FALSE(fs::exists(output)) << output;
  }
  // -o naming one file for two listings is refused before anything is written.
  o = RunTool({"--listing", "-o", dir_.Path("two.pem"), dir_.Write("two-in-one.pem", block + block)});
  EXPECT_EQ(o.status, 2);
  EXPECT_FALSE(fs::exists(dir_.Path("two.pem")));
  // A folder that cannot be made is a failure.
  dir_.Write("taken", "a file");
  o = RunTool({"--listing", "-o", dir_.Path("taken/sub/"), a_});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot make folder"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace pemfields::testing
