// --listing --in-place: each file mended where it reads wrong, and the counts at the end.
#include <new>

#include "cli/check.h"
#include "cli/modes.h"
#include "cli/summary.h"
#include "cli/words.h"

namespace pemfields::cli {

size_t MendFiles(Context& context) {
  const auto printer = MakePrinter(Form::kText, Job::kMend, context.out, context.io.err, {});
  MendSummary summary;
  const size_t found = EachInput(context, [&](Input& input) {
    // A link to a folder met in the walk is skipped with a note, as reading skips a folder it does not enter.
    if (input.refused == files::Refusal::kLinkNotFollowed) {
      Complain(context.io.err, Words(Say::kSkipped, {input.name, Words(input.refused)}));
      return;
    }
    FileMend mend;
    try {
      if (input.refused == files::Refusal::kNone) {
        mend = MendFile(input);
      } else {
        mend.state = FileMend::State::kLeft;
        mend.reason = Words(input.refused);
      }
    } catch (const std::bad_alloc&) {
      // Told and counted as a file left as it was.
      mend = {};
      mend.state = FileMend::State::kFailed;
      mend.reason = Words(Say::kNoMemory);
    }
    context.failed = context.failed || mend.state == FileMend::State::kLeft || mend.state == FileMend::State::kFailed;
    printer->Mended(input.name, mend);
    summary.Count(mend);
  });
  if ((found > 0 || context.unread_folders > 0) && !context.watch.failed()) {
    printer->End();
    summary.Print(context.out, context.unread_folders);
  }
  return found;
}

}  // namespace pemfields::cli
