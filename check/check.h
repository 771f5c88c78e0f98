// Whether a file reads right: the values the plug-in reads against those of its own first block's listing.
#ifndef PEMFIELDS_CHECK_CHECK_H_
#define PEMFIELDS_CHECK_CHECK_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "check/objects.h"
#include "check/read.h"

namespace pemfields::check {

// A field whose value in the file is not the certificate's.
struct Difference {
  int32_t field;
  Reading shown;        // what the plug-in reads from the file
  Reading certificate;  // what it reads from the listing of the file's first block
};

struct Verdict {
  enum class State {
    kRight,
    kWrong,    // `differences` says how
    kNoBlock,  // no certificate or request: nothing to check against
    kFailed,   // the first such block cannot be used: `problem` says why
  } state = State::kFailed;
  std::vector<Difference> differences;
  Problem problem;
};

// Checks a file from its bytes: the file's start, at least through the end
// of its first certificate or request block and at least its first
// Listing::kMaxBytes + 1 bytes (the whole file when it is shorter). Only
// blocks within `bytes` are looked for.
Verdict Check(std::string_view bytes);

}  // namespace pemfields::check

#endif  // PEMFIELDS_CHECK_CHECK_H_
