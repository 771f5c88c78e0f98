// SerialNumber and Algorithm: positional cuts of one line each.
#include "dump/fields.h"
#include "text/text.h"

namespace pemfields::dump {

Value ReadSerialNumber(const Listing& listing, std::string& scratch) {
  if (listing.one_line_serial() == 1) {
    // "Serial Number: 31 (0x1f)": what stands between the line's first "("
    // and its first ")", each found on its own.
    const std::string_view line = listing.LineAt(3);
    const int64_t open = text::TextPos("(", line);
    const int64_t close = text::TextPos(")", line);
    return text::SubView(line, open + 1, close - open - 1);
  }
  // "            04:b3:...": byte pairs from character 13, every third
  // character dropped unseen; a last single character too.
  const std::string_view pairs = text::RestFrom(listing.LineAt(4), 13);
  const size_t count = (pairs.size() + 1) / 3;
  scratch.resize(2 * count);
  for (size_t i = 0; i < count; ++i) {
    scratch[2 * i] = pairs[3 * i];
    scratch[2 * i + 1] = pairs[3 * i + 1];
  }
  return std::string_view(scratch);
}

Value ReadAlgorithm(const Listing& listing, std::string&) {
  // From character 34 on, the blank after "Public Key Algorithm:" included.
  return text::RestFrom(listing.LineAt(12 - listing.one_line_serial()), 34);
}

}  // namespace pemfields::dump
