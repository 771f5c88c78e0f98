// SerialNumber and Algorithm: positional cuts of one line each.
#include "dump/readers.h"
#include "text/text.h"

namespace pemfields::dump {

std::string ReadSerialNumber(const Listing& listing) {
  using text::SubView;
  using text::TextPos;
  if (listing.one_line_serial == 1) {
    // "Serial Number: 31 (0x1f)": what stands between the line's first "("
    // and its first ")", each found on its own.
    const std::string_view line = listing.LineAt(3);
    const int64_t open = TextPos("(", line);
    const int64_t close = TextPos(")", line);
    return text::SubText(line, open + 1, close - open - 1);
  }
  // "            04:b3:...": byte pairs from character 13, every third
  // character dropped unseen.
  const std::string_view line = listing.LineAt(4);
  const std::string_view pairs = SubView(line, 13, static_cast<int64_t>(line.size()) - 12);
  std::string serial;
  serial.reserve(pairs.size());
  for (int64_t i = 1; i < static_cast<int64_t>(pairs.size()); i += 3) serial.append(SubView(pairs, i, 2));
  return serial;
}

std::string ReadAlgorithm(const Listing& listing) {
  // From character 34 on, the blank after "Public Key Algorithm:" included.
  const std::string_view line = listing.LineAt(12 - listing.one_line_serial);
  return text::SubText(line, 34, static_cast<int64_t>(line.size()) - 33);
}

}  // namespace pemfields::dump
