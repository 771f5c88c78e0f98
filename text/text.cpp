// Text services: every comparison is byte for byte, nothing is trimmed or converted.
#include "text/text.h"

#include <cstring>

#include "text/errors.h"

namespace pemfields::text {

int64_t TextPos(std::string_view pattern, std::string_view text) {
  // find() would report an empty pattern at 0; the service answers "not found".
  const size_t m = pattern.size();
  if (m == 0 || m > text.size()) return 0;
  // As find() does it, but the bytes after each hit of the first one are
  // compared in place: the keys are two to seven bytes, and their first
  // letter stands in other words too (the S of "Subject" and "ST=" for
  // "SP="), so a library call per hit would cost more than the comparison.
  const char* const begin = text.data();
  const char* const last = begin + (text.size() - m);
  for (const char* at = begin; at <= last; ++at) {
    at = static_cast<const char*>(std::memchr(at, pattern[0], static_cast<size_t>(last - at) + 1));
    if (at == nullptr) return 0;
    size_t k = 1;
    while (k < m && at[k] == pattern[k]) ++k;
    if (k == m) return at - begin + 1;
  }
  return 0;
}

std::string_view SubView(std::string_view text, int64_t from, int64_t count) {
  const auto length = static_cast<int64_t>(text.size());
  if (from < 1 || from > length || count < 0) return {};
  const int64_t available = length - from + 1;
  return text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count < available ? count : available));
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> TryParseInteger(std::string_view text) {
  const size_t n = text.size();
  // Up to nine plain digits, the usual case, cannot overflow: read them straight.
  if (n - 1 < 9) {
    uint32_t plain = 0;
    size_t k = 0;
    for (; k < n; ++k) {
      const auto digit = static_cast<uint32_t>(static_cast<unsigned char>(text[k])) - '0';
      if (digit > 9) break;
      plain = plain * 10 + digit;
    }
    if (k == n) return static_cast<int32_t>(plain);
  }
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  if (i == n) return std::nullopt;

  bool hex = false;
  bool negative = false;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hex = true;
    ++i;
  } else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == n) return std::nullopt;  // a lone sign or prefix

  // Checked after every digit, so leading zeros never overflow and 64 bits suffice.
  const uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
  const uint64_t base = hex ? 16 : 10;
  uint64_t value = 0;
  for (; i < n; ++i) {
    const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  // Hexadecimal takes all 32 bits as two's complement; decimal is in range by now.
  if (hex) return static_cast<int32_t>(static_cast<uint32_t>(value));
  const auto magnitude = static_cast<int64_t>(value);
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t ParseInteger(std::string_view text) {
  const std::optional<int32_t> value = TryParseInteger(text);
  if (!value) ThrowNotAnInteger(text);
  return *value;
}

}  // namespace pemfields::text
