// Comparing field by field what the plug-in reads from a file with what it reads from the listing the writer makes.
#include "check/check.h"

#include <algorithm>
#include <string>

#include "writer/form.h"

namespace pemfields::check {

Verdict Check(std::string_view bytes) {
  Verdict verdict;
  BytesStream in(bytes);
  Objects objects(in);
  Object first;
  if (!objects.Next(first)) {
    verdict.state = Verdict::State::kNoBlock;
    return verdict;
  }
  if (!first.facts) {
    verdict.problem = first.problem;
    return verdict;
  }
  verdict.label = first.label;
  verdict.der = objects.der();
  const std::string listing = writer::FormListing(*first.facts);
  if (bytes.substr(0, listing.size()) == listing) {
    // The writer's own listing of this very block: it reads right by making.
    verdict.state = Verdict::State::kRight;
    return verdict;
  }
  const std::vector<int32_t> all = AllFields();
  const Record shown = ReadRecord(bytes, all);
  const Record mended = ReadRecord(listing, all);
  for (size_t i = 0; i < all.size(); ++i) {
    const Reading value = shown.fields.empty() ? Reading{{}, shown.failure} : shown.fields[i];
    const Reading expected = mended.fields.empty() ? Reading{{}, mended.failure} : mended.fields[i];
    if (value != expected) verdict.differences.push_back({all[i], value, expected});
  }
  if (verdict.differences.empty()) {
    verdict.state = Verdict::State::kRight;
    return verdict;
  }
  verdict.state = Verdict::State::kWrong;
  const Reading& first_shown = verdict.differences.front().shown;
  const bool alike = verdict.differences.size() == all.size() && first_shown.failure.kind != Failure::Kind::kNone &&
                     std::all_of(verdict.differences.begin(), verdict.differences.end(),
                                 [&](const Difference& d) { return d.shown == first_shown; });
  if (alike) {
    verdict.state = Verdict::State::kFailsAlike;
    verdict.failure = first_shown.failure;
  }
  return verdict;
}

}  // namespace pemfields::check
