// Helpers the suites share: scratch files and the sample listing.
#ifndef PEMFIELDS_TESTS_SUPPORT_H_
#define PEMFIELDS_TESTS_SUPPORT_H_

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pemfields::testing {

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

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_SUPPORT_H_
