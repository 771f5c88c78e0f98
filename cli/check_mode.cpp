// --check: each file against its own certificate block, a verdict per file and the counts at the end.
#include <new>

#include "cli/check.h"
#include "cli/modes.h"
#include "cli/summary.h"
#include "cli/words.h"

namespace pemfields::cli {

size_t CheckFiles(Context& context) {
  const auto printer = MakePrinter(FormOf(context.options), Job::kCheck, context.out, context.io.err, {});
  CheckSummary summary;
  printer->Begin();
  const size_t found = EachInputOnWorkers(context, [&](Input& input, std::ostream& err) -> Show {
    FileCheck check;
    try {
      check = CheckFile(input);
    } catch (const std::bad_alloc&) {
      // Told and counted as a file that could not be checked.
      check = {};
      check.unreadable = Words(Say::kNoMemory);
    }
    // Formed here, on the worker, so that the run's thread only puts it.
    std::string part = printer->Checked(input.name, check, err);
    return [&context, &printer, &summary, check = std::move(check), part = std::move(part)] {
      const check::Verdict::State state =
          check.unreadable.empty() ? check.verdict.state : check::Verdict::State::kFailed;
      context.failed =
          context.failed || (state != check::Verdict::State::kRight && state != check::Verdict::State::kNoBlock);
      printer->Put(part);
      summary.Count(check);
    };
  });
  // A machine form is whole even when nothing was found; the counts are
  // not printed for nothing, and only in text.
  const Form form = FormOf(context.options);
  if ((found > 0 || form != Form::kText) && !context.watch.failed()) {
    printer->End();
    if (form == Form::kText) summary.Print(context.out);
  }
  return found;
}

}  // namespace pemfields::cli
