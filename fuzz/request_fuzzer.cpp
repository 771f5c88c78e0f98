// Arbitrary file bytes through the whole request, every field index, with guard bytes behind the buffer.
// Aborts when an answer or a byte of the buffer differs from the plain reader's, not only on crashes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dump/fields.h"
#include "fuzz/check.h"
#include "plugin/pemfields.h"
#include "tests/support/model.h"

namespace {

constexpr unsigned char kMarker = 0xA5;
constexpr size_t kGuard = 32;

const std::string& ScratchFile() {
  static const std::string path = [] {
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/pemfields-fuzz-" + std::to_string(::getpid()) + ".pem";
  }();
  static const bool cleanup = std::atexit([] { std::remove(path.c_str()); }) == 0;
  (void)cleanup;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the buffer length, the rest is the file.
  const int32_t maxlen = 1 + ((data[0] | data[1] << 8) % 300);
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const size_t length = size - 2;
  {
    FILE* file = std::fopen(ScratchFile().c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(bytes, 1, length, file);
    std::fclose(file);
  }
  for (int32_t index = -1; index <= pemfields::dump::kFieldCount; ++index) {
    std::vector<unsigned char> buffer(static_cast<size_t>(maxlen) + kGuard, kMarker);
    const int32_t result = ContentGetValue(ScratchFile().c_str(), index, 0, buffer.data(), maxlen, 0);
    // The plain reader's answer, as the host's buffer would hold it: the
    // same code, the same bytes, guard bytes included.
    const auto [code, expected] =
        pemfields::testing::model::HostView(pemfields::testing::model::Read(std::string_view(bytes, length), index),
                                            maxlen, static_cast<char>(kMarker), kGuard);
    CHECK(result == code);
    CHECK(std::memcmp(buffer.data(), expected.data(), buffer.size()) == 0);
  }
  return 0;
}
