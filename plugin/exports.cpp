// The five exported functions: constants, the host's buffers, and no exception past the boundary.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "dump/fields.h"
#include "plugin/pemfields.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

using pemfields::dump::kFieldCount;
using pemfields::dump::kFields;
using pemfields::dump::Kind;

static_assert(sizeof(HostDate) == 6, "the host reads three packed 16-bit words");
static_assert(offsetof(HostDate, month) == 2 && offsetof(HostDate, day) == 4, "HostDate layout");
static_assert(static_cast<int32_t>(Kind::kNumber) == TypeNumber32 && static_cast<int32_t>(Kind::kDate) == TypeDate &&
                  static_cast<int32_t>(Kind::kText) == TypeText,
              "the field table's kinds are the host's type codes");

// Files with the extension PEM, in the host's detection syntax.
constexpr char kDetectString[] = "EXT=\"PEM\"";

// The only route for text into a host buffer: at most maxlen - 1 characters
// and a terminator; bytes behind the terminator keep their value.
void CopyToHost(char* dest, std::string_view text, int32_t maxlen) noexcept {
  if (dest == nullptr || maxlen < 1) return;
  const size_t room = static_cast<size_t>(maxlen) - 1;
  const size_t n = text.size() < room ? text.size() : room;
  if (n > 0) std::memcpy(dest, text.data(), n);  // an empty view may have no data at all
  dest[n] = '\0';
}

// Writes a fixed-size value only where it fits; false when it does not.
template <typename T>
bool WriteFixed(void* dest, int32_t maxlen, const T& value) noexcept {
  if (dest == nullptr || maxlen < static_cast<int32_t>(sizeof value)) return false;
  std::memcpy(dest, &value, sizeof value);
  return true;
}

// Hands one field's value to the host; false when nothing was written.
struct HostWriter {
  void* dest;
  int32_t maxlen;
  // No value (a request's validity): a type code over an untouched buffer
  // would make the host show its own memory as the value.
  bool operator()(std::monostate) const noexcept { return false; }
  bool operator()(int32_t number) const noexcept { return WriteFixed(dest, maxlen, number); }
  bool operator()(const pemfields::text::Date& date) const noexcept {
    const HostDate host{static_cast<uint16_t>(date.year), static_cast<uint16_t>(date.month),
                        static_cast<uint16_t>(date.day)};
    return WriteFixed(dest, maxlen, host);
  }
  bool operator()(std::string_view text) const noexcept {
    // Not even a terminator fits: the host must not read a text never written.
    if (dest == nullptr || maxlen < 1) return false;
    CopyToHost(static_cast<char*>(dest), text, maxlen);
    return true;
  }
};

int32_t GetValue(const char* file_name, int32_t index, void* value, int32_t maxlen) {
  bool written = false;
  const bool known = pemfields::dump::Request(file_name, index, [&](const pemfields::dump::Value& result) {
    written = std::visit(HostWriter{value, maxlen}, result);
  });
  if (!known) return NoSuchField;
  return written ? kFields[index].type() : FileError;
}

}  // namespace

extern "C" {

int32_t PEMFIELDS_CALL ContentGetDetectString(char* dest, int32_t maxlen) noexcept {
  CopyToHost(dest, kDetectString, maxlen);
  return 0;
}

int32_t PEMFIELDS_CALL ContentGetSupportedField(int32_t index, char* name, char* units, int32_t maxlen) noexcept {
  if (index < 0 || index >= kFieldCount) return NoMoreFields;
  // Every field's unit text is empty.
  const auto& row = kFields[index];
  CopyToHost(name, row.name, maxlen);
  CopyToHost(units, "", maxlen);
  return row.type();
}

void PEMFIELDS_CALL ContentSetDefaultParams(void*) noexcept {}

void PEMFIELDS_CALL ContentStopGetValue(const char*) noexcept {}

int32_t PEMFIELDS_CALL ContentGetValue(const char* fileName, int32_t index, int32_t, void* value, int32_t maxlen,
                                       int32_t) noexcept {
  // Every failure, std::bad_alloc included, becomes one code the host cannot
  // mistake for a value.
  try {
    return GetValue(fileName, index, value, maxlen);
  } catch (...) {
    return FileError;
  }
}

}  // extern "C"

#ifdef _WIN32
// The entry routine reports success and sets up nothing.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
