// Arbitrary file bytes through the whole request, every field index, with guard bytes behind the buffer.
// Aborts when an invariant of the host interface breaks, not only on crashes.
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
#include "text/errors.h"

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

bool AllMarked(const std::vector<unsigned char>& buffer, size_t from) {
  for (size_t i = from; i < buffer.size(); ++i) {
    if (buffer[i] != kMarker) return false;
  }
  return true;
}

// What the in-memory route says for the same bytes: "" on failure, "x" for
// an index outside the catalogue, else the kind's letter and the value.
std::string Expected(std::string_view bytes, int32_t index) {
  using pemfields::dump::Listing;
  const pemfields::dump::Field* field = pemfields::dump::FieldAt(index);
  try {
    const Listing listing = Listing::FromBytes(bytes, field != nullptr ? field->last_line : 4);
    if (field == nullptr) return "x";
    std::string scratch;
    const auto value = field->read(listing, scratch);
    if (const auto* text = std::get_if<std::string_view>(&value)) return "t" + std::string(*text);
    if (const auto* number = std::get_if<int32_t>(&value)) return "n" + std::to_string(*number);
    if (const auto* date = std::get_if<pemfields::text::Date>(&value)) {
      return "d" + std::to_string(date->year) + "-" + std::to_string(date->month) + "-" + std::to_string(date->day);
    }
    return "-";
  } catch (const pemfields::text::Exception&) {
    return {};
  }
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
    const pemfields::dump::Field* field = pemfields::dump::FieldAt(index);
    const std::string expected = Expected(std::string_view(bytes, length), index);
    CHECK(AllMarked(buffer, static_cast<size_t>(maxlen)));
    if (result == FileError) {
      CHECK(AllMarked(buffer, 0));
      // The plug-in fails only where the in-memory route fails or finds no
      // value, or where a number or date would not fit.
      CHECK(expected.empty() || expected == "-" || (field != nullptr && field->type() == TypeNumber32 && maxlen < 4) ||
            (field != nullptr && field->type() == TypeDate && maxlen < 6));
      continue;
    }
    // A field with no value never answers with its type code.
    CHECK(!expected.empty() && expected != "-");
    if (field == nullptr) {
      CHECK(expected == "x" && result == NoSuchField && AllMarked(buffer, 0));
      continue;
    }
    CHECK(result == field->type());
    if (result == TypeText) {
      const void* zero = std::memchr(buffer.data(), 0, static_cast<size_t>(maxlen));
      CHECK(zero != nullptr);
      const size_t n = static_cast<size_t>(static_cast<const unsigned char*>(zero) - buffer.data());
      CHECK(expected.compare(1, std::string::npos, reinterpret_cast<const char*>(buffer.data()), n) == 0 ||
            (n == static_cast<size_t>(maxlen) - 1 &&
             expected.compare(1, n, reinterpret_cast<const char*>(buffer.data()), n) == 0));
      CHECK(AllMarked(buffer, n + 1));
    } else if (result == TypeNumber32) {
      int32_t number;
      std::memcpy(&number, buffer.data(), 4);
      CHECK(expected == "n" + std::to_string(number));
      CHECK(AllMarked(buffer, 4));
    } else {
      HostDate date;
      std::memcpy(&date, buffer.data(), 6);
      CHECK(expected ==
            "d" + std::to_string(date.year) + "-" + std::to_string(date.month) + "-" + std::to_string(date.day));
      CHECK(AllMarked(buffer, 6));
    }
  }
  return 0;
}
