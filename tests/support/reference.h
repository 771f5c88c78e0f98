// What the suites compare the reader against: a field's value with its text
// kept past the request. The whole-file line splitting is model.h's.
#ifndef PEMFIELDS_TESTS_SUPPORT_REFERENCE_H_
#define PEMFIELDS_TESTS_SUPPORT_REFERENCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "dump/fields.h"

namespace pemfields::testing {

// A date as the suites compare it: y-m-d, no padding ("2005-3-22").
inline std::string DateText(int64_t year, int64_t month, int64_t day) {
  return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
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

// Every field of a listing in memory, each with a fresh load, as text:
// numbers in decimal, dates as y-m-d, "-" for no value, "!" for a failure.
inline std::vector<std::string> FieldsOfBytes(const std::string& listing) {
  std::vector<std::string> fields;
  for (const dump::Field& field : dump::kFields) {
    try {
      const dump::Listing loaded = dump::Listing::FromBytes(listing, field.last_line);
      std::string scratch;
      const dump::Value value = field.read(loaded, scratch);
      if (const auto* number = std::get_if<int32_t>(&value)) {
        fields.push_back(std::to_string(*number));
      } else if (const auto* date = std::get_if<text::Date>(&value)) {
        fields.push_back(DateText(date->year, date->month, date->day));
      } else if (const auto* text = std::get_if<std::string_view>(&value)) {
        fields.push_back(std::string(*text));
      } else {
        fields.push_back("-");
      }
    } catch (const std::exception&) {
      fields.push_back("!");
    }
  }
  return fields;
}

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_SUPPORT_REFERENCE_H_
