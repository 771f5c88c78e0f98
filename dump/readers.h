// The field readers, one source per group; only the dispatch calls them.
#ifndef PEMFIELDS_DUMP_READERS_H_
#define PEMFIELDS_DUMP_READERS_H_

#include <cstdint>
#include <string>

#include "dump/fields.h"

namespace pemfields::dump {

std::string ReadSerialNumber(const Listing& listing);
std::string ReadAlgorithm(const Listing& listing);

// From (field 2), To (3) and Duration (4).
Value ReadValidity(const Listing& listing, int32_t index);

// Country (field 5) to Email (12).
std::string ReadSubject(const Listing& listing, int32_t index);

}  // namespace pemfields::dump

#endif  // PEMFIELDS_DUMP_READERS_H_
