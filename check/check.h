// Whether a file reads right: the values the plug-in reads against those of its own first block's listing.
#ifndef PEMFIELDS_CHECK_CHECK_H_
#define PEMFIELDS_CHECK_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/objects.h"
#include "check/read.h"

namespace pemfields::check {

// A field whose value in the file is not what a mended listing gives.
struct Difference {
  int32_t field;
  Reading shown;   // what the plug-in reads from the file
  Reading mended;  // what it reads from the listing mending writes for the file's first block
};

struct Verdict {
  enum class State {
    kRight,
    kWrong,       // `differences` says how
    kFailsAlike,  // no field reads, all for one reason: `failure` (and `differences`, every field)
    kNoBlock,     // no certificate or request: nothing to check against
    kFailed,      // the first such block cannot be used: `problem` says why
  } state = State::kFailed;
  std::vector<Difference> differences;
  Failure failure;
  Problem problem;
  // The first certificate or request block's label (empty for DER) and
  // whether the input is DER, in every state but kNoBlock and kFailed:
  // what a hint needs, so the block is decoded only here.
  std::string label;
  bool der = false;
};

// Checks a file from its bytes: its first NeededBytes().size bytes (more do
// no harm). Only blocks within `bytes` are looked for.
Verdict Check(std::string_view bytes);

}  // namespace pemfields::check

#endif  // PEMFIELDS_CHECK_CHECK_H_
