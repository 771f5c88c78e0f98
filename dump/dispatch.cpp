// A request from file to value: load, flags, field index, reader.
#include <stdexcept>

#include "dump/readers.h"
#include "text/text.h"

namespace pemfields::dump {

namespace {

// Version: the single digit at character 18 of line 2.
int32_t ReadVersion(const Listing& listing) { return text::ParseInteger(text::SubView(listing.LineAt(2), 18, 1)); }

}  // namespace

Value ReadField(const Listing& listing, int32_t index) {
  switch (index) {
    case 0:
      return ReadVersion(listing);
    case 1:
      return ReadSerialNumber(listing);
    case 2:
    case 3:
    case 4:
      return ReadValidity(listing, index);
    case 13:
      return ReadAlgorithm(listing);
    default:
      if (index >= 5 && index <= 12) return ReadSubject(listing, index);
      throw std::out_of_range("no field " + std::to_string(index));
  }
}

std::optional<Value> ReadField(const char* path, int32_t index) {
  // Only as far as the field reads, in the two-line serial layout (the
  // other only reads higher); every request reads line 4 for the layout.
  static constexpr int kLastLineRead[kFieldCount] = {4, 4, 8, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 12};
  const bool known = index >= 0 && index < kFieldCount;
  const Listing listing(path, known ? kLastLineRead[index] : 4);
  if (!known) return std::nullopt;
  return ReadField(listing, index);
}

}  // namespace pemfields::dump
