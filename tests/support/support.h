// Helpers the suites share: scratch files, the sample listing, clean facts, running the tool in process.
#ifndef PEMFIELDS_TESTS_SUPPORT_SUPPORT_H_
#define PEMFIELDS_TESTS_SUPPORT_SUPPORT_H_

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>

#include <csignal>
#endif

#include "cli/run.h"
#include "tests/support/der.h"
#include "writer/facts.h"

namespace pemfields::testing {

#ifndef _WIN32
// As the tool's own start does: a mend's read lease is broken with SIGIO,
// whose default would end the test.
inline const bool kLeaseSignalIgnored = std::signal(SIGIO, SIG_IGN) != SIG_ERR;
#endif

// The first thirteen lines of a listing in the one-line serial layout, with
// its subject line in the form the readers are built for.
inline const std::vector<std::string>& SampleLines() {
  static const std::vector<std::string> lines = {
      "Certificate:",
      "    Data:",
      "        Version: 3 (0x2)",
      "        Serial Number: 31 (0x1f)",
      "        Signature Algorithm: sha256WithRSAEncryption",
      "        Issuer: C=AA, CN=Issuer",
      "        Validity",
      "            Not Before: Mar 22 10:00:00 2005 GMT",
      "            Not After : Mar 22 10:00:00 2006 GMT",
      "        Subject: C=AA, SP=BB, L=CC, O=DD, OU=EE, T=FF, CN=GG/Email=HH",
      "        Subject Public Key Info:",
      "            Public Key Algorithm: rsaEncryption",
      "                Public-Key: (2048 bit)",
  };
  return lines;
}

// Lines joined with `line_break` after each.
inline std::string Join(const std::vector<std::string>& lines, std::string_view line_break = "\n") {
  std::string text;
  for (const std::string& line : lines) (text += line) += line_break;
  return text;
}

#ifndef _WIN32
// Runs a shell command; its standard output. `ok` is false when it failed.
inline std::string Shell(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  const int status = ::pclose(pipe);
  if (ok != nullptr) *ok = status == 0;
  return out;
}

// A date as openssl prints it ("Mar  7 00:00:00 2005 GMT"): the calendar
// date, and its day number counted by the C library, independently of ours.
struct PeerDay {
  int year;
  int month;
  int day;
  long number;
};
inline PeerDay ParseOpensslDate(const std::string& text) {
  char month[4] = {};
  int day = 0, year = 0;
  std::sscanf(text.c_str(), "%3s %d %*d:%*d:%*d %d", month, &day, &year);
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int m = static_cast<int>(kMonths.find(month) / 3) + 1;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = day;
  return {year, m, day, static_cast<long>(::timegm(&tm) / 86400)};
}
#endif

// A scratch folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("pemfields-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `bytes` to a file of that name here and returns its full name.
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file's bytes (UTF-8 name); empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A listing from its first BEGIN line on: the block it was made from.
inline std::string BlockOf(const std::string& listing) { return listing.substr(listing.find("-----BEGIN")); }

// Bytes as hex digits in small letters, two a byte.
inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    (out += kDigits[byte >> 4]) += kDigits[byte & 15];
  }
  return out;
}

// A number written in hex ("0x00AB", "00ab") as its digits in small letters
// without "0x" or leading zeros ("ab"; "0" for zero).
inline std::string HexDigits(std::string hex) {
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (hex.rfind("0x", 0) == 0) hex.erase(0, 2);
  hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
  return hex;
}

// The attribute types of the eight subject fields, in field order (fields 5 to 12).
inline constexpr const char* kSubjectTypes[8] = {"2.5.4.6",  "2.5.4.8",  "2.5.4.7", "2.5.4.10",
                                                 "2.5.4.11", "2.5.4.12", "2.5.4.3", "1.2.840.113549.1.9.1"};

// A certificate with every subject attribute, each value two letters.
inline writer::Facts Clean() {
  writer::Facts facts;
  facts.kind = writer::ObjectKind::kCertificate;
  facts.version = Int(2);
  facts.serial = "\x2a";
  facts.not_before = At(2025, 1, 1, 12);
  facts.not_after = At(2026, 1, 1, 12);
  facts.issuer = {{Oid(kSubjectTypes[0]), writer::kPrintableString, "ZZ"},
                  {Oid(kSubjectTypes[6]), writer::kUtf8String, "Issuer"}};
  const char* const values[8] = {"AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH"};
  for (int i = 0; i < 8; ++i) facts.subject.push_back({Oid(kSubjectTypes[i]), writer::kUtf8String, values[i]});
  facts.key_algorithm = Oid("1.2.840.113549.1.1.1");
  facts.signature_algorithm = Oid("1.2.840.113549.1.1.11");
  facts.der = "\x30\x03\x02\x01\x05";
  return facts;
}

// What a run of the tool gave.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// A stream buffer that refuses every byte with `error`: ENOSPC as a full
// disk does, EPIPE as a pipe whose reader is gone.
class RefusingBuffer : public std::streambuf {
 public:
  explicit RefusingBuffer(int error) : error_(error) {}

 protected:
  int_type overflow(int_type) override {
    errno = error_;
    return traits_type::eof();
  }

 private:
  int error_;
};

// Waits until `done` is set, or this process's writer is held at its open
// of a file under a lease (Linux): then a replacement is sure to see it.
inline void WaitForWriter(const std::atomic<bool>& done) {
#ifndef _WIN32
  const std::string breaker = " BREAKER   WRITE " + std::to_string(::getpid()) + " ";
#endif
  for (int tries = 0; tries < 2000 && !done; ++tries) {
#ifndef _WIN32
    std::ifstream locks("/proc/locks");
    std::ostringstream text;
    text << locks.rdbuf();
    if (text.str().find(breaker) != std::string::npos) return;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs the tool in process: `input` as standard input (a terminal when it
// is empty and `terminal`), standard output refused with `refuse` when not 0.
inline Outcome RunTool(std::vector<std::string> arguments, const std::string& input = "", bool terminal = true,
                       int refuse = 0) {
  arguments.insert(arguments.begin(), "pemfields");
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  RefusingBuffer refusing(refuse);
  std::ostream refused_out(&refusing);
  const int status =
      cli::Run(static_cast<int>(argv.size()), argv.data(), {in, terminal, refuse != 0 ? refused_out : out, err});
  return {status, out.str(), err.str()};
}

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_SUPPORT_SUPPORT_H_
