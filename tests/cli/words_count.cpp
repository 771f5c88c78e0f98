// Calls to the words table, each built alone: with no WRONG a right call of each
// kind, which compiles; with WRONG=n one that must not compile, for the reason
// its test names.
#include <string>

#include "cli/words.h"

using pemfields::cli::Say;
using pemfields::cli::Words;

std::string Said();
std::string Said() {
#if WRONG == 1  // too few values
  return Words(Say::kBlock, {"2", "CERTIFICATE"});
#elif WRONG == 2  // too many values
  return Words(Say::kBlock, {"2", "CERTIFICATE", "no END line", "again"});
#elif WRONG == 3  // no values where three go
  return Words(Say::kBlock);
#elif WRONG == 4  // a value where none goes
  return Words(Say::kEmpty, {"x"});
#elif WRONG == 5  // a message with a count, given none
  return Words(Say::kReadError, {"2"});
#elif WRONG == 6  // a count for a message without one
  return Words(Say::kNoLine, 2, {"2"});
#elif WRONG == 7  // a brace in a text that is neither {} nor {one|many}
  constexpr pemfields::cli::Braces braces = pemfields::cli::BracesIn("block {n}");
  return std::to_string(braces.holes);
#else
  return Words(Say::kBlock, {"2", "CERTIFICATE", "no END line"}) + Words(Say::kEmpty) +
         Words(Say::kReadError, 2, {"2"});
#endif
}
