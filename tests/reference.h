// What the suites compare the reader against: the whole-file line splitting,
// and a field's value with its text kept past the request.
#ifndef PEMFIELDS_TESTS_REFERENCE_H_
#define PEMFIELDS_TESTS_REFERENCE_H_

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "dump/fields.h"

namespace pemfields::testing {

// Every line of `bytes`: CR, LF and CR LF each end a line, a zero byte ends
// the text, a final break adds no empty line. The plain reading the loader
// must agree with.
inline std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] != '\0') {
    size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '\0') ++end;
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

// A field's value that outlives its listing.
using Owned = std::variant<std::monostate, int32_t, text::Date, std::string>;

inline Owned Own(const dump::Value& value) {
  return std::visit(
      [](const auto& v) -> Owned {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>) {
          return std::string(v);
        } else {
          return v;
        }
      },
      value);
}

// One whole request on a file; nullopt for an index outside the catalogue.
inline std::optional<Owned> ReadFile(const char* path, int32_t index) {
  std::optional<Owned> owned;
  dump::Request(path, index, [&](const dump::Value& value) { owned = Own(value); });
  return owned;
}

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_REFERENCE_H_
