// SerialNumber and Algorithm: positional cuts of one line each.
#include <cstring>

#include "dump/fields.h"
#include "dump/layout.h"
#include "text/text.h"

namespace pemfields::dump {

Value ReadSerialNumber(const Listing& listing, std::string& scratch) {
  if (listing.one_line_serial() == 1) {
    // "Serial Number: 31 (0x1f)": what stands between the line's first "("
    // and its first ")", each found on its own.
    const std::string_view line = listing.LineAt(layout::kSerialLine);
    const int64_t open = text::TextPos(layout::kSerialOpen, line);
    const int64_t close = text::TextPos(layout::kSerialClose, line);
    return text::SubView(line, open + 1, close - open - 1);
  }
  // "            04:b3:...": byte pairs, every third character dropped
  // unseen; a last single character too.
  const std::string_view pairs = text::RestFrom(listing.LineAt(layout::kSerialBytesLine), layout::kSerialBytesColumn);
  const size_t count = (pairs.size() + 1) / 3;
  char* const joined = listing.JoinRoom(2 * count);
  char* out = joined;
  if (out == nullptr) {
    // Longer than any real serial: the request's scratch text, sized by
    // copying the first bytes as they stand (no zeroing first).
    scratch.assign(pairs.data(), 2 * count);
    out = scratch.data();
  }
  const char* const start = out;
  // Each pair put in place as one two-byte move, through plain pointers: a
  // store through the string itself could change its own data pointer, as
  // far as the compiler knows, so it would be read anew for every pair.
  const char* in = pairs.data();
  for (size_t i = 0; i < count; ++i, out += 2, in += 3) std::memcpy(out, in, 2);
  return std::string_view(start, 2 * count);
}

Value ReadAlgorithm(const Listing& listing, std::string&) {
  // To the end of the line; in a certificate tool's own listing the value
  // starts with the blank after "Public Key Algorithm:".
  return text::RestFrom(listing.LineAt(layout::kAlgorithmLine - listing.one_line_serial()), layout::kAlgorithmColumn);
}

}  // namespace pemfields::dump
