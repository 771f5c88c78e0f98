// Planning a mend: the listing lines a file's first certificate or request gives, and which old bytes follow them.
#include "check/mend.h"

#include <sstream>

#include "writer/form.h"

namespace pemfields::check {

Mend Mended(std::string_view head) {
  Mend mend;
  std::istringstream in{std::string(head)};
  Objects objects(in);
  Object object;
  while (objects.Next(object)) {
    if (objects.der()) {
      mend.outcome = Mend::Outcome::kDer;
      return mend;
    }
    if (!object.facts) {
      mend.outcome = Mend::Outcome::kDamaged;
      mend.problem = object.problem;
      return mend;
    }
    // The object is whole, so the first block (this or one before it) has a place.
    mend.plan.head = writer::FormLines(*object.facts);
    mend.plan.keep_from = objects.first_block().value_or(object.begin);
    if (head.substr(static_cast<size_t>(mend.plan.keep_from), 11) != "-----BEGIN ") {
      // A BEGIN line too long to be read whole: its start is not known.
      mend.outcome = Mend::Outcome::kDamaged;
      mend.problem = {Problem::Kind::kDamaged, object.block, object.label, "its BEGIN line is too long"};
      return mend;
    }
    const std::string_view kept = head.substr(0, static_cast<size_t>(mend.plan.keep_from));
    mend.outcome = kept == mend.plan.head ? Mend::Outcome::kAlreadyRight : Mend::Outcome::kMend;
    return mend;
  }
  if (objects.der()) mend.outcome = Mend::Outcome::kDer;
  return mend;
}

}  // namespace pemfields::check
