// Byte-exact text services over 1-based positions: search, cut and integer reading.
#ifndef PEMFIELDS_TEXT_TEXT_H_
#define PEMFIELDS_TEXT_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemfields::text {

// Whether `text` begins with `prefix`.
constexpr bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// 1-based position of the leftmost occurrence of `pattern` in `text`; 0 when
// it does not occur or either is empty.
int64_t TextPos(std::string_view pattern, std::string_view text);

// The piece of `text` from 1-based `from` holding at most `count` characters;
// empty when `from` lies outside the text or `count` is negative. A view into
// `text`: readers cut again before anything is kept.
std::string_view SubView(std::string_view text, int64_t from, int64_t count);

// SubView as an owned text.
inline std::string SubText(std::string_view text, int64_t from, int64_t count) {
  return std::string(SubView(text, from, count));
}

// The rest of `text` from 1-based `from` on; empty when `from` lies past the
// end. Every "after the key" and "from character k" cut is this one.
inline std::string_view RestFrom(std::string_view text, int64_t from) {
  return SubView(text, from, static_cast<int64_t>(text.size()) - from + 1);
}

// Reads the whole text as a signed 32-bit integer: leading blanks, then a
// signed decimal or a "$", "x", "X", "0x", "0X" hexadecimal of up to 32 bits.
// nullopt for anything else.
std::optional<int32_t> TryParseInteger(std::string_view text);

// TryParseInteger, throwing EConvertError "'<text>' is not a valid integer
// value" where it finds no integer.
int32_t ParseInteger(std::string_view text);

// TryParseInteger, `fallback` where it finds no integer.
inline int32_t ParseIntegerOr(std::string_view text, int32_t fallback) {
  return TryParseInteger(text).value_or(fallback);
}

}  // namespace pemfields::text

#endif  // PEMFIELDS_TEXT_TEXT_H_
