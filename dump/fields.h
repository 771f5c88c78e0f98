// The fourteen fields: one table row each, and reading one field of a listing.
#ifndef PEMFIELDS_DUMP_FIELDS_H_
#define PEMFIELDS_DUMP_FIELDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dump/layout.h"
#include "dump/listing.h"
#include "text/date.h"

namespace pemfields::dump {

// What a field yields, as the host reads it; the numbers are the host's type codes.
enum class Kind : int32_t { kNumber = 1, kDate = 4, kText = 8 };

// A field's value: nothing (the validity of a request), a number, a date or
// a text. A text views the listing's bytes or the request's scratch text, so
// it lives as long as both.
using Value = std::variant<std::monostate, int32_t, text::Date, std::string_view>;

// Reads one field; `scratch` holds a text that is no piece of one line.
using Reader = Value (*)(const Listing& listing, std::string& scratch);

// The readers, one per field, in dump/request.cpp, serial.cpp, validity.cpp
// and subject.cpp.
Value ReadVersion(const Listing& listing, std::string& scratch);
Value ReadSerialNumber(const Listing& listing, std::string& scratch);
Value ReadFrom(const Listing& listing, std::string& scratch);
Value ReadTo(const Listing& listing, std::string& scratch);
Value ReadDuration(const Listing& listing, std::string& scratch);
Value ReadCountry(const Listing& listing, std::string& scratch);
Value ReadState(const Listing& listing, std::string& scratch);
Value ReadLocality(const Listing& listing, std::string& scratch);
Value ReadOrganization(const Listing& listing, std::string& scratch);
Value ReadOUnit(const Listing& listing, std::string& scratch);
Value ReadTitle(const Listing& listing, std::string& scratch);
Value ReadCommonName(const Listing& listing, std::string& scratch);
Value ReadEmail(const Listing& listing, std::string& scratch);
Value ReadAlgorithm(const Listing& listing, std::string& scratch);

// One field: the name the host shows, the kind of its value, the last line
// it reads (in the two-line serial layout, the other only reads higher), and
// its reader.
struct Field {
  const char* name;
  Kind kind;
  int last_line;
  Reader read;
  // The host's type code: the kind's own number.
  constexpr int32_t type() const { return static_cast<int32_t>(kind); }
};

// The index is the host's only key for a field: the order is the interface.
inline constexpr Field kFields[] = {
    {"Version", Kind::kNumber, layout::kLayoutLine, ReadVersion},
    {"SerialNumber", Kind::kText, layout::kSerialBytesLine, ReadSerialNumber},
    {"From", Kind::kDate, layout::kFromLine, ReadFrom},
    {"To", Kind::kDate, layout::kToLine, ReadTo},
    {"Duration", Kind::kNumber, layout::kToLine, ReadDuration},
    {"Country", Kind::kText, layout::kSubjectLine, ReadCountry},
    {"State", Kind::kText, layout::kSubjectLine, ReadState},
    {"Locality", Kind::kText, layout::kSubjectLine, ReadLocality},
    {"Organization", Kind::kText, layout::kSubjectLine, ReadOrganization},
    {"OUnit", Kind::kText, layout::kSubjectLine, ReadOUnit},
    {"Title", Kind::kText, layout::kSubjectLine, ReadTitle},
    {"CommonName", Kind::kText, layout::kSubjectLine, ReadCommonName},
    {"Email", Kind::kText, layout::kSubjectLine, ReadEmail},
    {"Algorithm", Kind::kText, layout::kAlgorithmLine, ReadAlgorithm},
};
inline constexpr int32_t kFieldCount = static_cast<int32_t>(sizeof kFields / sizeof kFields[0]);

constexpr bool RowsAgree() {
  for (const Field& field : kFields) {
    if (field.last_line < layout::kLayoutLine || field.last_line > Listing::kLastLine) return false;
  }
  return true;
}
static_assert(RowsAgree(), "each row's lines are ones a listing holds");

// The row of field `index`, or nullptr outside the catalogue.
inline const Field* FieldAt(int32_t index) { return index >= 0 && index < kFieldCount ? &kFields[index] : nullptr; }

// Reads field `index` of a loaded listing; nullopt for an index outside the
// catalogue. Throws the readers' errors (EStringListError, EConvertError).
std::optional<Value> ReadField(const Listing& listing, int32_t index, std::string& scratch);

// One whole request: loads the file as far as any field reads (the lines
// this field reads must be there), sets the flags, then hands the field's value to `use` while the listing lives (a
// text views its bytes). The index is only looked at after loading, so a bad
// file fails for every index. False, with `use` not called, for an index
// outside the catalogue.
template <typename Use>
bool Request(const char* path, int32_t index, Use&& use) {
  const Field* field = FieldAt(index);
  // Every request reads the layout line, whatever the index.
  const Listing listing = Listing::FromFile(path, field != nullptr ? field->last_line : layout::kLayoutLine);
  if (field == nullptr) return false;
  std::string scratch;
  use(field->read(listing, scratch));
  return true;
}

}  // namespace pemfields::dump

#endif  // PEMFIELDS_DUMP_FIELDS_H_
