// Byte-exact text services over 1-based positions: search, cut and integer reading.
#ifndef PEMFIELDS_TEXT_TEXT_H_
#define PEMFIELDS_TEXT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pemfields::text {

// 1-based position of the leftmost occurrence of `pattern` in `text`; 0 when
// it does not occur or either is empty.
int64_t TextPos(std::string_view pattern, std::string_view text);

// The piece of `text` from 1-based `from` holding at most `count` characters;
// empty when `from` lies outside the text or `count` is negative. A view into
// `text`, for readers that cut again before they keep anything.
std::string_view SubView(std::string_view text, int64_t from, int64_t count);

// SubView as an owned text.
inline std::string SubText(std::string_view text, int64_t from, int64_t count) {
  return std::string(SubView(text, from, count));
}

// Reads the whole text as a signed 32-bit integer: leading blanks, then a
// signed decimal or a "$", "x", "X", "0x", "0X" hexadecimal of up to 32 bits.
// Throws EConvertError for anything else.
int32_t ParseInteger(std::string_view text);

}  // namespace pemfields::text

#endif  // PEMFIELDS_TEXT_TEXT_H_
