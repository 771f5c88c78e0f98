// Listings the plug-in reads right, written from certificates and requests (OpenSSL's libcrypto).
#ifndef PEMFIELDS_CLI_LISTING_H_
#define PEMFIELDS_CLI_LISTING_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/inputs.h"

namespace pemfields::cli {

// Each certificate or request found in `bytes` (PEM blocks, a bundle of
// them, or DER) as a listing: lines 0 to 12 hold every value where the
// plug-in reads it, then the object's own PEM block. Throws
// std::runtime_error ("no certificate or certificate request in it", "a
// damaged block: ...") when there is none or a block cannot be decoded.
std::vector<std::string> MakeListings(std::string_view bytes);

struct ListingOptions {
  std::string output;  // empty: standard output
  bool force = false;  // write over files that exist
};

// Writes the listings of every input: to `out` one after another, or to
// `options.output` (a file for a single listing, else a folder that gets
// one file per listing). Reports each failure on `err` and goes on with the
// other inputs; true when any failed.
bool WriteListings(const std::vector<Input>& inputs, const ListingOptions& options, std::ostream& out,
                   std::ostream& err);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_LISTING_H_
