// What bytes mending makes of a file: a plan of new lines and the old bytes kept, or a refusal with its reason.
#ifndef PEMFIELDS_CHECK_MEND_H_
#define PEMFIELDS_CHECK_MEND_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "check/objects.h"

namespace pemfields::check {

// The new file is `head` followed by the old file's bytes from offset
// `keep_from` on, so a file of any size is mended as a stream.
struct Plan {
  std::string head;
  uint64_t keep_from = 0;
};

struct Mend {
  enum class Outcome {
    kMend,          // `plan` gives the new bytes
    kAlreadyRight,  // `plan` would give the file's own bytes: nothing to write
    kNoBlock,       // no certificate or request to mend it from
    kDer,           // DER, which other tools read as it is
    kDamaged,       // a block in the way cannot be used: `problem` says which and why
  } outcome = Outcome::kNoBlock;
  Plan plan;
  Problem problem;
};

// How to mend a file from its first NeededBytes().size bytes (more do no
// harm): the listing lines of its first certificate or request block, then
// the old bytes from the file's first block on. Text before that block goes
// only when it is a listing of this very object (a "Certificate:" or
// "Certificate Request:" line and the indented or empty lines after it as
// certificate tools indent them, holding a certificate's serial number and
// validity lines, or a request's algorithm lines and subject values, as
// certificate tools print them); any other text there is kept, in order,
// after the new lines.
// The new lines end as the file's lines do (CR LF, LF or CR) and follow a
// leading byte order mark. A file that starts with them is mended already.
Mend Mended(std::string_view head);

}  // namespace pemfields::check

#endif  // PEMFIELDS_CHECK_MEND_H_
