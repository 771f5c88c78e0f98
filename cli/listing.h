// Where the listings of certificates and requests go: standard output, one file, or a folder.
#ifndef PEMFIELDS_CLI_LISTING_H_
#define PEMFIELDS_CLI_LISTING_H_

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "files/walk.h"

namespace pemfields::cli {

using files::Input;

struct ListingOptions {
  // Empty: standard output. A name ending in "/" or an existing folder (not
  // a link to one): a folder, made when the first listing is written, with
  // a file per listing. Anything else: the file for the one listing.
  std::string output;
  bool force = false;  // replace files (and links) that stand where a listing goes
};

// Where an input's listings go in an output folder, without a number or
// ".pem" ('/' between folders): a file a walk found keeps its place below
// the folder named ("a/server" for certificates/a/server.crt), a file named
// goes straight in ("site" for certs/site.crt), standard input is "stdin".
std::string ListingPlace(const Input& input);

// Writes the listing of every certificate or request in the inputs, each
// input read as a stream, block by block ("-" is `in`). Every block that
// cannot be written is reported on `err` by input and block number, and the
// others are still written, but for a full disk, which ends the run with one
// message. Returns an exit status: 0 every block written,
// 1 any was not, 2 `output` names one file but the inputs hold more than one
// listing, or a folder where two inputs' listings would meet (nothing is
// written then).
int WriteListings(const std::vector<Input>& inputs, std::istream& in, const ListingOptions& options, std::ostream& out,
                  std::ostream& err);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_LISTING_H_
