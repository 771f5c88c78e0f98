// UTF-8 for the writer and the tool: validating, decoding and encoding it, and UTF-16 and Latin-1 turned into it.
#ifndef PEMFIELDS_TEXT_UTF8_H_
#define PEMFIELDS_TEXT_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pemfields::text {

// U+FFFD, written for each unit that is not text.
constexpr char32_t kReplacement = 0xFFFD;

// True for a Unicode scalar value: up to U+10FFFF, no surrogate.
constexpr bool IsScalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

// The length of the well-formed UTF-8 sequence that starts `text` at `at`
// (RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF), or 0.
size_t Utf8Length(std::string_view text, size_t at);

// True when all of `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// Appends the scalar value `c` as UTF-8; anything else as U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// `bytes` as UTF-8, each byte that starts no well-formed sequence as U+FFFD.
std::string Utf8OrReplacement(std::string_view bytes);

// `bytes` as UTF-8, each byte that starts no well-formed sequence read as
// Latin-1: nothing is lost, and text already in UTF-8 stays as it is.
std::string Utf8OrLatin1(std::string_view bytes);

// Latin-1 as UTF-8.
std::string FromLatin1(std::string_view bytes);

// UTF-16 units as UTF-8: surrogate pairs combined, a lone surrogate as U+FFFD.
std::string FromUtf16(std::u16string_view units);

}  // namespace pemfields::text

#endif  // PEMFIELDS_TEXT_UTF8_H_
