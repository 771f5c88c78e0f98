// The eight subject fields, cut from the subject line by their keys.
#include "dump/readers.h"
#include "text/text.h"

namespace pemfields::dump {

std::string ReadSubject(const Listing& listing, int32_t index) {
  using text::SubView;
  using text::TextPos;
  const std::string_view line = listing.LineAt(10 - listing.one_line_serial);
  const auto length = static_cast<int64_t>(line.size());

  if (index == 12) {
    // Email: everything after "/Email=", to the end of the line.
    const int64_t p = TextPos("/Email=", line);
    return p == 0 ? std::string() : text::SubText(line, p + 7, length - p - 6);
  }
  if (index == 11) {
    // CommonName: after "CN=", up to a later "/Email=" if there is one.
    const int64_t p = TextPos("CN=", line);
    const std::string_view rest = p == 0 ? std::string_view() : SubView(line, p + 3, length - p - 2);
    const int64_t e = TextPos("/Email=", rest);
    return std::string(e == 0 ? rest : SubView(rest, 1, e - 1));
  }
  // Fields 5 to 10: the first occurrence of the key anywhere on the line,
  // then what stands before the next ","; no "," means no value.
  static constexpr std::string_view kKeys[6] = {"C=", "SP=", "L=", "O=", "OU=", "T="};
  const std::string_view key = kKeys[index - 5];
  const int64_t p = TextPos(key, line);
  if (p == 0) return {};
  const auto k = static_cast<int64_t>(key.size());
  const std::string_view rest = SubView(line, p + k, length - p - (k - 1));
  return text::SubText(rest, 1, TextPos(",", rest) - 1);
}

}  // namespace pemfields::dump
