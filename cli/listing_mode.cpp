// --listing: the inputs gathered first, then read as streams, block by block.
#include "cli/listing.h"
#include "cli/modes.h"
#include "cli/words.h"

namespace pemfields::cli {

size_t WriteListingsMode(Context& context) {
  std::vector<Input> inputs;
  const size_t found = EachInput(context, [&](Input& input) {
    if (input.refused != files::Refusal::kNone) {
      Complain(context.io.err, input.name, Words(input.refused));
      context.failed = true;
    } else {
      // Kept by name: a folder held per input would cost a descriptor each.
      input.folder.reset();
      inputs.push_back(std::move(input));
    }
  });
  if (found == 0) return 0;
  const int status = WriteListings(inputs, context.io.in, {context.options.output, context.options.force}, context.out,
                                   context.io.err);
  context.usage = status == kUsage;
  context.failed = context.failed || status != kOk;
  return found;
}

}  // namespace pemfields::cli
