// The five exports called exactly as a host calls them, with guard bytes around every buffer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "tests/support/library.h"
#include "tests/support/support.h"

namespace pemfields::testing {
namespace {

constexpr char kMarker = '\x5a';
constexpr int32_t kGuard = 16;

// A host buffer of `length` bytes on the heap, followed by guard bytes, all
// holding the marker, so that any write at or past the length shows.
class Buffer {
 public:
  explicit Buffer(int32_t length)
      : length_(length), bytes_(static_cast<size_t>(length > 0 ? length : 0) + kGuard, kMarker) {}
  char* data() { return bytes_.data(); }
  int32_t length() const { return length_; }
  // The zero-terminated text at the start; fails the test unless the
  // terminator lies inside the buffer.
  std::string Text() const {
    const void* zero = std::memchr(bytes_.data(), 0, static_cast<size_t>(length_ > 0 ? length_ : 0));
    EXPECT_NE(zero, nullptr) << "no terminator inside the buffer";
    return zero == nullptr ? std::string() : std::string(bytes_.data());
  }
  // Whether every byte from `from` on, the guard bytes included, still holds the marker.
  bool MarkedFrom(size_t from) const {
    for (size_t i = from; i < bytes_.size(); ++i) {
      if (bytes_[i] != kMarker) return false;
    }
    return true;
  }
  bool Untouched() const { return MarkedFrom(0); }
  template <typename T>
  T As() const {
    T value;
    std::memcpy(&value, bytes_.data(), sizeof value);
    return value;
  }

 private:
  int32_t length_;
  std::vector<char> bytes_;
};

class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plugin_ = new Plugin(); }
  static void TearDownTestSuite() {
    delete plugin_;
    plugin_ = nullptr;
  }
  int32_t Get(const std::string& path, int32_t index, Buffer& buffer) {
    return plugin_->GetValue(path.c_str(), index, 0, buffer.data(), buffer.length(), 0);
  }
  static Plugin* plugin_;
  TempDir dir_;
};
Plugin* PluginTest::plugin_ = nullptr;

struct Row {
  const char* name;
  int32_t type;
};
const Row kRows[] = {
    {"Version", TypeNumber32},  {"SerialNumber", TypeText}, {"From", TypeDate},  {"To", TypeDate},
    {"Duration", TypeNumber32}, {"Country", TypeText},      {"State", TypeText}, {"Locality", TypeText},
    {"Organization", TypeText}, {"OUnit", TypeText},        {"Title", TypeText}, {"CommonName", TypeText},
    {"Email", TypeText},        {"Algorithm", TypeText},
};

TEST_F(PluginTest, EnumeratesTheCatalogueInOrder) {
  for (int32_t index = 0; index < 14; ++index) {
    SCOPED_TRACE(index);
    Buffer name(64), unit(64);
    EXPECT_EQ(plugin_->GetSupportedField(index, name.data(), unit.data(), 64), kRows[index].type);
    EXPECT_EQ(name.Text(), kRows[index].name);
    EXPECT_EQ(unit.Text(), "");
    EXPECT_TRUE(name.MarkedFrom(std::strlen(kRows[index].name) + 1));
    EXPECT_TRUE(unit.MarkedFrom(1));
  }
  for (const int32_t index : {14, -1, INT32_MAX, INT32_MIN}) {
    Buffer name(64), unit(64);
    EXPECT_EQ(plugin_->GetSupportedField(index, name.data(), unit.data(), 64), NoMoreFields);
    EXPECT_TRUE(name.Untouched() && unit.Untouched()) << index;
  }
}

TEST_F(PluginTest, CutsTextsToTheBufferLength) {
  Buffer name(6), unit(6);
  EXPECT_EQ(plugin_->GetSupportedField(8, name.data(), unit.data(), 6), TypeText);
  EXPECT_EQ(name.Text(), "Organ");
  EXPECT_TRUE(name.MarkedFrom(6) && unit.MarkedFrom(1));

  Buffer one_name(1), one_unit(1);
  EXPECT_EQ(plugin_->GetSupportedField(0, one_name.data(), one_unit.data(), 1), TypeNumber32);
  EXPECT_EQ(one_name.Text(), "");
  EXPECT_TRUE(one_name.MarkedFrom(1));

  const std::pair<int32_t, const char*> detect[] = {
      {64, "EXT=\"PEM\""}, {10, "EXT=\"PEM\""}, {9, "EXT=\"PEM"}, {4, "EXT"}, {1, ""}};
  for (const auto& [length, expected] : detect) {
    SCOPED_TRACE(length);
    Buffer buffer(length);
    EXPECT_EQ(plugin_->GetDetectString(buffer.data(), length), 0);
    EXPECT_EQ(buffer.Text(), expected);
    EXPECT_TRUE(buffer.MarkedFrom(std::strlen(expected) + 1));
  }
  // Below one byte nothing at all is written.
  for (const int32_t length : {0, -1, INT32_MIN}) {
    Buffer buffer(0), units(0);
    EXPECT_EQ(plugin_->GetDetectString(buffer.data(), length), 0);
    EXPECT_EQ(plugin_->GetSupportedField(3, buffer.data(), units.data(), length), TypeDate);
    EXPECT_TRUE(buffer.Untouched() && units.Untouched());
  }
  // No buffer at all: the same answers, nothing written.
  EXPECT_EQ(plugin_->GetDetectString(nullptr, 64), 0);
  EXPECT_EQ(plugin_->GetSupportedField(3, nullptr, nullptr, 64), TypeDate);
}

TEST_F(PluginTest, AnswersEveryFieldOfTheSample) {
  const std::string path = dir_.Write("sample.pem", Join(SampleLines(), "\r\n"));
  const char* const texts[14] = {nullptr, "0x1f", nullptr, nullptr, nullptr, "AA", "BB",
                                 "CC",    "DD",   "EE",    "FF",    "GG",    "HH", " rsaEncryption"};
  for (int32_t index = 0; index < 14; ++index) {
    SCOPED_TRACE(kRows[index].name);
    if (texts[index] == nullptr) continue;
    const auto size = static_cast<int32_t>(std::strlen(texts[index]));
    for (const int32_t length : {1, 2, size, size + 1, 256}) {
      Buffer buffer(length);
      ASSERT_EQ(Get(path, index, buffer), TypeText) << length;
      const std::string expected = std::string(texts[index]).substr(0, static_cast<size_t>(length - 1));
      EXPECT_EQ(buffer.Text(), expected) << length;
      EXPECT_TRUE(buffer.MarkedFrom(expected.size() + 1)) << length;
    }
  }
  Buffer version(4), duration(64), from(6), to(64);
  EXPECT_EQ(Get(path, 0, version), TypeNumber32);
  EXPECT_EQ(version.As<int32_t>(), 3);
  EXPECT_EQ(Get(path, 4, duration), TypeNumber32);
  EXPECT_EQ(duration.As<int32_t>(), 365);
  EXPECT_TRUE(duration.MarkedFrom(4));
  EXPECT_EQ(Get(path, 2, from), TypeDate);
  EXPECT_EQ(Get(path, 3, to), TypeDate);
  const auto f = from.As<HostDate>();
  const auto t = to.As<HostDate>();
  EXPECT_TRUE(f.year == 2005 && f.month == 3 && f.day == 22);
  EXPECT_TRUE(t.year == 2006 && t.month == 3 && t.day == 22);
  EXPECT_TRUE(from.MarkedFrom(6) && to.MarkedFrom(6));
}

// A failure is FileError and leaves the whole buffer as the host gave it.
TEST_F(PluginTest, FailuresWriteNothing) {
  std::vector<std::string> lines = SampleLines();
  lines[2] = "        Version: x";
  lines[7] = "            Not Before: Feb 30 10:00:00 2005 GMT";
  const std::string odd = dir_.Write("odd.pem", Join(lines));
  const std::string missing = dir_.Path("missing.pem");
  const std::string short_file = dir_.Write("short.pem", "a\nb\nc\nd\n");
  const std::string good = dir_.Write("good.pem", Join(SampleLines()));

  const struct Case {
    std::string path;
    int32_t index;
    int32_t length;
    int32_t result;
  } cases[] = {
      {odd, 0, 64, FileError},
      {odd, 2, 64, FileError},
      {odd, 4, 64, FileError},
      {missing, -1, 64, FileError},
      {missing, 14, 64, FileError},
      {missing, 5, 64, FileError},
      {short_file, 14, 64, FileError},
      {good, 14, 64, NoSuchField},
      {good, -1, 64, NoSuchField},
      {good, INT32_MIN, 64, NoSuchField},
      // Numbers and dates that would not fit are refused, not written past the end.
      {good, 0, 3, FileError},
      {good, 4, 0, FileError},
      {good, 2, 5, FileError},
      {good, 3, -1, FileError},
      // A text with no room for even its terminator fails alike: the host
      // must not read a text that was never written.
      {good, 5, 0, FileError},
      {good, 11, -7, FileError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " #" + std::to_string(c.index) + " length " + std::to_string(c.length));
    Buffer buffer(64);
    EXPECT_EQ(plugin_->GetValue(c.path.c_str(), c.index, 0, buffer.data(), c.length, 0), c.result);
    EXPECT_TRUE(buffer.Untouched());
  }
  Buffer to(6);
  EXPECT_EQ(Get(odd, 3, to), TypeDate) << "the other date still answers";
  EXPECT_EQ(plugin_->GetValue(nullptr, 0, 0, to.data(), 6, 0), FileError);
  // No buffer at all, whatever the kind of value.
  for (const int32_t index : {0, 2, 11})
    EXPECT_EQ(plugin_->GetValue(good.c_str(), index, 0, nullptr, 64, 0), FileError);
}

TEST_F(PluginTest, ControlCallsChangeNothing) {
  const std::string path = dir_.Write("sample.pem", Join(SampleLines()));
  std::vector<std::string> first;
  for (int32_t index = -1; index <= 14; ++index) {
    Buffer buffer(64);
    first.push_back(std::to_string(Get(path, index, buffer)) + std::string(buffer.data(), 64));
  }
  int junk = 7;
  plugin_->SetDefaultParams(&junk);
  plugin_->SetDefaultParams(nullptr);
  plugin_->StopGetValue(path.c_str());
  plugin_->StopGetValue(nullptr);
  for (int32_t index = -1; index <= 14; ++index) {
    Buffer buffer(64);
    plugin_->StopGetValue("other.pem");
    EXPECT_EQ(std::to_string(Get(path, index, buffer)) + std::string(buffer.data(), 64),
              first[static_cast<size_t>(index + 1)]);
  }
}

// The files people keep as *.pem. Where the encoded block starts on a line
// a field reads, there is no listing: every field fails, since any value cut
// from it would be text of the block or of what stands before it.
struct KindOfFile {
  std::string what;
  std::string bytes;
  bool listing;  // reads as a listing: Version 3, Algorithm " rsaEncryption"
};

// A PEM block as certificate tools write it.
std::string Block(const std::string& label, std::string_view line_break) {
  std::string block = "-----BEGIN " + label + "-----" + std::string(line_break);
  for (int i = 0; i < 6; ++i)
    block += "MIIDdzCCAl+gAwIBAgIUTSp8GeBbNvGKDJ1OcrHzYIpcLhcwDQYJKoZIhvcNAQEL" + std::string(line_break);
  return block + "-----END " + label + "-----" + std::string(line_break);
}

// The sample's first `count` lines in the one-line or the two-line serial
// layout (the serial's bytes on line 4, the rest one line lower).
std::vector<std::string> ListingLines(bool two_line, size_t count) {
  std::vector<std::string> lines = SampleLines();
  if (two_line) {
    lines[3] = "        Serial Number:";
    lines.insert(lines.begin() + 4, "            1f");
  }
  lines.push_back("                Modulus:");
  lines.resize(count);
  return lines;
}

// A request has no validity. Its From, To and Duration must not answer with
// a type code over a buffer left as the host gave it (the host would show
// its own memory as the value): they fail, writing nothing. Every other
// field answers as for the same lines headed as a certificate.
TEST_F(PluginTest, RequestValidityIsNoValue) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
  } layouts[] = {
      {"one-line layout", ListingLines(false, 13)},
      {"two-line layout", ListingLines(true, 14)},
      // Ends before the validity lines: nothing there to fail on.
      {"five lines", ListingLines(false, 5)},
  };
  for (const auto& layout : layouts) {
    std::vector<std::string> lines = layout.lines;
    const std::string certificate = dir_.Write("certificate.pem", Join(lines));
    lines[0] = "Certificate Request:";
    const std::string request = dir_.Write("request.pem", Join(lines, "\r\n"));
    for (int32_t index = -1; index <= 14; ++index) {
      for (const int32_t length : {1, 4, 6, 64}) {
        SCOPED_TRACE(std::string(layout.what) + " #" + std::to_string(index) + " length " + std::to_string(length));
        Buffer got(length), twin(length);
        const int32_t result = Get(request, index, got);
        EXPECT_FALSE(result > 0 && got.Untouched()) << "a type code over an untouched buffer";
        if (index >= 2 && index <= 4) {
          EXPECT_EQ(result, FileError);
          EXPECT_TRUE(got.Untouched());
        } else {
          EXPECT_EQ(result, Get(certificate, index, twin));
          EXPECT_EQ(std::string(got.data(), static_cast<size_t>(length) + kGuard),
                    std::string(twin.data(), static_cast<size_t>(length) + kGuard));
        }
      }
    }
  }
}

std::vector<KindOfFile> KindsOfFile() {
  std::vector<KindOfFile> kinds;
  for (const std::string_view line_break : {"\n", "\r\n", "\r"}) {
    const std::string breaks = line_break == "\n" ? "LF" : line_break == "\r" ? "CR" : "CR LF";
    const auto add = [&](const std::string& what, const std::vector<std::string>& lines, const std::string& label,
                         bool listing) {
      kinds.push_back({what + ", " + breaks, Join(lines, line_break) + Block(label, line_break), listing});
    };
    add("bare certificate", {}, "CERTIFICATE", false);
    add("bare certificate after a byte order mark", {}, "CERTIFICATE", false);
    kinds.back().bytes.insert(0, "\xEF\xBB\xBF");
    add("PKCS#12 export",
        {"Bag Attributes", "    localKeyID: 01 00 00 00", "subject=C = AA, CN = GG", "", "issuer=C = AA, CN = Issuer",
         ""},
        "CERTIFICATE", false);
    add("key", {}, "PRIVATE KEY", false);
    add("CRL", {}, "X509 CRL", false);
    // A block only counts at the start of a line.
    add("listing with dashes inside its lines", ListingLines(false, 13), "CERTIFICATE", true);
    kinds.back().bytes.replace(kinds.back().bytes.find("CN=GG"), 5, "CN=-----BEGIN X-----");
    add("listing after a byte order mark", ListingLines(false, 13), "CERTIFICATE", true);
    kinds.back().bytes.insert(0, "\xEF\xBB\xBF");
    add("a certificate tool's listing", ListingLines(true, 15), "CERTIFICATE", true);
    add("the listing writer's own listing", ListingLines(false, 14), "CERTIFICATE", true);
    for (const bool two_line : {false, true}) {
      // The last line a field reads: the Algorithm line.
      const size_t last = two_line ? 12 : 11;
      for (const size_t start : {size_t{0}, size_t{5}, size_t{11}, size_t{12}, size_t{13}}) {
        add(std::string(two_line ? "two" : "one") + "-line layout, block at line " + std::to_string(start),
            ListingLines(two_line, start), "CERTIFICATE", start > last);
      }
    }
  }
  // DER named .pem: no lines to speak of.
  kinds.push_back({"DER",
                   std::string("\x30\x82\x03\x77\x30\x82\x02\x5f\xa0\x03\x02\x01\x02\x02\x14\x4d", 16) +
                       std::string("\x05\x00\x30\x45\x0a\x0d\x0a", 7) + std::string(400, 'A'),
                   false});
  return kinds;
}

TEST_F(PluginTest, NoListingNoValue) {
  for (const KindOfFile& kind : KindsOfFile()) {
    SCOPED_TRACE(kind.what);
    const std::string path = dir_.Write("kind.pem", kind.bytes);
    if (kind.listing) {
      Buffer version(4), algorithm(64);
      EXPECT_EQ(Get(path, 0, version), TypeNumber32);
      EXPECT_EQ(version.As<int32_t>(), 3);
      EXPECT_EQ(Get(path, 13, algorithm), TypeText);
      EXPECT_EQ(std::string(algorithm.data(), 15), std::string(" rsaEncryption", 15));
      continue;
    }
    for (int32_t index = 0; index < 14; ++index) {
      Buffer buffer(64);
      EXPECT_EQ(Get(path, index, buffer), FileError) << kRows[index].name;
      EXPECT_TRUE(buffer.Untouched()) << kRows[index].name;
    }
  }
}

#ifndef _WIN32
// What is named *.pem but is no file: every field fails at once, nothing
// waits for a writer, and nothing is taken from a stream. The alarm ends
// the run if a request blocks.
TEST_F(PluginTest, OddObjectsFailAtOnceAndTakeNothing) {
  const std::string listing = Join(SampleLines());
  std::vector<std::pair<std::string, std::string>> objects;  // what, path
  const std::string lonely = dir_.Path("lonely-fifo.pem");
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  objects.emplace_back("a FIFO without a writer", lonely);
  const std::string fed = dir_.Path("fed-fifo.pem");
  ASSERT_EQ(::mkfifo(fed.c_str(), 0600), 0);
  // Read and write ends at once: the FIFO holds the listing with a writer alive.
  const int keep = ::open(fed.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(keep, 0);
  ASSERT_EQ(::write(keep, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
  objects.emplace_back("a FIFO whose writer holds a listing", fed);
  const std::string folder = dir_.Path("folder.pem");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  objects.emplace_back("a folder", folder);
  const std::string socket_path = dir_.Path("socket.pem");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  objects.emplace_back("a listening socket", socket_path);
  // Private nodes of the memory devices (null: no bytes; zero: endless
  // zeros) and of the controlling terminal (a stream). Making them needs
  // the right to; without it they are left out, and said so.
  const struct {
    const char* name;
    unsigned major, minor;
  } devices[] = {{"null.pem", 1, 3}, {"zero.pem", 1, 5}, {"tty.pem", 5, 0}};
  for (const auto& device : devices) {
    const std::string path = dir_.Path(device.name);
    if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(device.major, device.minor)) == 0) {
      objects.emplace_back(std::string("a device node ") + device.name, path);
    } else {
      ASSERT_EQ(errno, EPERM) << device.name;
      std::printf("no right to make device nodes: %s left out\n", device.name);
    }
  }

  ::alarm(60);
  for (const auto& [what, path] : objects) {
    for (int32_t index = -1; index <= 14; ++index) {
      SCOPED_TRACE(what + " #" + std::to_string(index));
      Buffer buffer(64);
      EXPECT_EQ(Get(path, index, buffer), FileError);
      EXPECT_TRUE(buffer.Untouched());
    }
  }
  ::alarm(0);
  // The FIFO's bytes are all still there for its reader.
  std::string left(listing.size() + 1, '\0');
  EXPECT_EQ(::read(keep, left.data(), left.size()), static_cast<ssize_t>(listing.size()));
  left.resize(listing.size());
  EXPECT_EQ(left, listing);
  ::close(keep);
  ::close(listener);
}
#endif

#ifdef _WIN32
// Windows sharing: others may read the file while we do, nobody may write it.
TEST_F(PluginTest, WindowsRefusesFilesOthersAreWriting) {
  const std::string path = dir_.Write("shared.pem", Join(SampleLines()));
  Buffer buffer(64);
  HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Get(path, 11, buffer), FileError);
  EXPECT_TRUE(buffer.Untouched());
  ::CloseHandle(writer);

  HANDLE reader = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Get(path, 11, buffer), TypeText);
  EXPECT_EQ(buffer.Text(), "GG");
  ::CloseHandle(reader);

  // Drive letter and backslashes, as the host names files.
  ASSERT_EQ(path.find('/'), std::string::npos);
  ASSERT_EQ(path[1], ':');
  EXPECT_EQ(Get(path, 0, buffer), TypeNumber32);
  // Devices are no listings.
  EXPECT_EQ(Get("NUL", 0, buffer), FileError);
  EXPECT_EQ(Get("CON", 0, buffer), FileError);
}
#endif

}  // namespace
}  // namespace pemfields::testing
