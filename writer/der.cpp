// The rules of DER read by hand.
#include "writer/der.h"

#include <cstdint>

namespace pemfields::writer::der {

namespace {

unsigned Byte(std::string_view bytes, size_t i) { return static_cast<unsigned char>(bytes[i]); }

}  // namespace

std::optional<Extent> ElementAt(std::string_view bytes) {
  if (bytes.size() < 2 || (Byte(bytes, 0) & 0x1F) == 0x1F) return std::nullopt;
  size_t header = 2;
  uint64_t length = Byte(bytes, 1);
  if (length >= 0x80) {
    // 0x80 is the indefinite length, not DER. Seven octets at most: the
    // length is counted in 64 bits, the same on every platform.
    const size_t count = length & 0x7F;
    if (count == 0 || count > 7 || bytes.size() - header < count) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | Byte(bytes, header + i);
    header += count;
  }
  if (length > bytes.size() - header) return std::nullopt;
  return Extent{header, static_cast<size_t>(length)};
}

IntegerFault IntegerFaultOf(std::string_view content) {
  if (content.empty()) return IntegerFault::kEmpty;
  if (content.size() > 1 && ((Byte(content, 0) == 0x00 && Byte(content, 1) < 0x80) ||
                             (Byte(content, 0) == 0xFF && Byte(content, 1) >= 0x80))) {
    return IntegerFault::kPadded;
  }
  return IntegerFault::kNone;
}

IdentifierFault IdentifierFaultOf(std::string_view content) {
  if (content.empty() || (Byte(content, content.size() - 1) & 0x80) != 0) return IdentifierFault::kEndsInsideArc;
  // An arc starts at the first byte and after each byte without the top bit.
  for (size_t i = 0; i < content.size(); ++i) {
    if (Byte(content, i) == 0x80 && (i == 0 || (Byte(content, i - 1) & 0x80) == 0)) return IdentifierFault::kPaddedArc;
  }
  return IdentifierFault::kNone;
}

bool BitStringWellFormed(std::string_view content) { return !content.empty() && Byte(content, 0) <= 7; }

}  // namespace pemfields::writer::der
