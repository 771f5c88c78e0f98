// Reading one field of a listing: the C++ API under the plug-in and the tool.
#ifndef PEMFIELDS_DUMP_FIELDS_H_
#define PEMFIELDS_DUMP_FIELDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dump/listing.h"
#include "text/date.h"

namespace pemfields::dump {

// Fields 0 to 13, in catalogue order.
inline constexpr int32_t kFieldCount = 14;

// What a field yields: nothing (the validity of a request), a number, a date
// or a text.
using Value = std::variant<std::monostate, int32_t, text::Date, std::string>;

// Reads field `index` (0 to 13) of a loaded listing; throws the readers'
// errors (EStringListError, EConvertError), std::out_of_range for any other
// index.
Value ReadField(const Listing& listing, int32_t index);

// One whole request: loads the file, sets the flags, then reads the field.
// nullopt for an index outside the catalogue, which is only looked at after
// loading, so a bad file fails for every index.
std::optional<Value> ReadField(const char* path, int32_t index);

// The date of a validity line's year, month-name and day texts. An unreadable
// year gives year 99 in January, an unreadable day gives day 1; throws
// EConvertError when the numbers make no date.
text::TDateTime MakeValidityDate(std::string_view year_text, std::string_view month_text, std::string_view day_text);

}  // namespace pemfields::dump

#endif  // PEMFIELDS_DUMP_FIELDS_H_
