// Arbitrary bytes through checking and mending: a plan keeps the old bytes from a block on, and carrying it out
// gives a file that reads right and plans nothing more.
#include <cstdint>
#include <string>
#include <string_view>

#include "check/check.h"
#include "check/mend.h"
#include "fuzz/check.h"

namespace {

using pemfields::check::Mend;
using pemfields::check::Verdict;

void Mending(std::string_view bytes) {
  const Mend mend = pemfields::check::Mended(bytes);
  const Verdict verdict = pemfields::check::Check(bytes);
  if (mend.outcome == Mend::Outcome::kNoBlock) CHECK(verdict.state == Verdict::State::kNoBlock);
  if (mend.outcome != Mend::Outcome::kMend && mend.outcome != Mend::Outcome::kAlreadyRight) return;
  CHECK(mend.plan.keep_from <= bytes.size());
  CHECK(bytes.substr(static_cast<size_t>(mend.plan.keep_from), 11) == "-----BEGIN ");
  if (mend.outcome == Mend::Outcome::kAlreadyRight) {
    CHECK(bytes.substr(0, static_cast<size_t>(mend.plan.keep_from)) == mend.plan.head);
    return;
  }
  const std::string after = mend.plan.head + std::string(bytes.substr(static_cast<size_t>(mend.plan.keep_from)));
  CHECK(pemfields::check::Mended(after).outcome == Mend::Outcome::kAlreadyRight);
  CHECK(pemfields::check::Check(after).state == Verdict::State::kRight);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mending(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
