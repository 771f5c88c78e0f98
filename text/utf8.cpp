// One UTF-8 validator, decoder and encoder, and the UTF-16 and Latin-1 conversions into it.
#include "text/utf8.h"

namespace pemfields::text {

// The lead byte fixes the length and the allowed range of the second byte. Bytes 0x80 to 0xC1 and
// 0xF5 to 0xFF start nothing. For example, E0 80 80 fails because after E0 the second byte must be
// A0 to BF, and ED A0 80 fails because after ED it must be 80 to 9F.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  if (at >= text.size()) return 0;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // The length check comes before any byte past the lead is read. The subtraction cannot wrap,
  // because `at` is already known to be inside the text.
  if (text.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  // A surrogate or a value past U+10FFFF becomes U+FFFD here, so the branches below see at most 21
  // bits; 0xD800 is written as EF BF BD.
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 gives 0xE9 >> 6 = 3, so C3, then 0xE9 & 0x3F = 0x29, so A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Well-formed sequences copied; each other byte handed to `other`.
template <typename Other>
std::string Utf8Or(std::string_view bytes, Other other) {
  std::string out;
  // The output is never shorter than the input, because each byte that is handed on grows to two
  // or three bytes.
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = Utf8Length(bytes, i);
    if (length == 0) {
      AppendUtf8(out, other(static_cast<unsigned char>(bytes[i])));
      // Only the bad byte is skipped, so a well-formed sequence right after it is still copied: FF
      // 41 becomes EF BF BD 41.
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string Utf8OrReplacement(std::string_view bytes) {
  return Utf8Or(bytes, [](unsigned char) { return kReplacement; });
}

std::string Utf8OrLatin1(std::string_view bytes) {
  // A lone E9 becomes C3 A9, while C3 A9 already in the input is copied unchanged.
  return Utf8Or(bytes, [](unsigned char byte) { return char32_t{byte}; });
}

std::string FromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string FromUtf16(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate at the end, or
    // one followed by anything but a low surrogate, falls to the else branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, unit);  // a lone surrogate is no scalar: U+FFFD
    }
  }
  return out;
}

}  // namespace pemfields::text
