// Reading a field of a listing by its index; and the Version field. The request itself is in fields.h.
#include "dump/fields.h"
#include "dump/layout.h"
#include "text/text.h"

namespace pemfields::dump {

Value ReadVersion(const Listing& listing, std::string&) {
  // The single digit.
  return text::ParseInteger(text::SubView(listing.LineAt(layout::kVersionLine), layout::kVersionColumn, 1));
}

std::optional<Value> ReadField(const Listing& listing, int32_t index, std::string& scratch) {
  const Field* field = FieldAt(index);
  if (field == nullptr) return std::nullopt;
  return field->read(listing, scratch);
}

}  // namespace pemfields::dump
