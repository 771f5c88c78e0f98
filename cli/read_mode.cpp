// Reading fields: a record per input, printed as it comes, with a warning where the values cannot be trusted.
#include "check/check.h"
#include "cli/hint.h"
#include "cli/modes.h"
#include "cli/words.h"
#include "dump/fields.h"
#include "dump/listing.h"
#include "files/read.h"
#include "files/replace.h"

namespace pemfields::cli {

namespace {

// One line when what was read cannot be trusted, with the command that gives
// the file a listing that reads right. Blocks are looked for where the
// plug-in reads, so a large file costs no more than a request.
Differs Warn(const Input& input, const Record& record, std::string_view bytes, const files::Opened& opened,
             std::ostream& err) {
  using Kind = check::Failure::Kind;
  const Kind failed = record.failure.kind;
  if (failed == Kind::kUnreadable || failed == Kind::kTooLong) {
    Complain(err, input.name, Words(record.failure));
    return Differs::kUnknown;
  }
  // The block decoded once, for the advice and the check alike.
  const check::Verdict verdict = check::Check(bytes);
  if (failed != Kind::kNone) {
    // The advice costs a look at the file's folder, so only a file that needs it gets it.
    const Advice advice = Advise(input, verdict, files::Replaceable(opened));
    std::string words = Words(record.failure);
    if (advice.remedy != Advice::Remedy::kNone || failed == Kind::kNoListing) words += "; " + Words(advice, input.name);
    Complain(err, input.name, words);
  }
  if (IsCrlListing(bytes)) Complain(err, input.name, Words(Say::kCrlListing));
  if (verdict.state == check::Verdict::State::kRight) return Differs::kNo;
  if (verdict.state != check::Verdict::State::kWrong && verdict.state != check::Verdict::State::kFailsAlike) {
    return Differs::kUnknown;
  }
  if (failed == Kind::kNone) {
    const Advice advice = Advise(input, verdict, files::Replaceable(opened));
    std::string what = Words(advice, input.name);
    if (!input.from_stdin) what = Words(Say::kShowsThem, {"pemfields --check " + ShellWord(input.name)}) + "; " + what;
    Complain(err, Words(Say::kFieldsDiffer, verdict.differences.size(),
                        {input.name, std::to_string(verdict.differences.size()), std::to_string(dump::kFieldCount),
                         Words(advice.request ? Say::kRequest : Say::kCertificate), what}));
  }
  return Differs::kYes;
}

}  // namespace

size_t ReadFields(Context& context) {
  const auto printer = MakePrinter(FormOf(context.options), Job::kRead, context.out, context.io.err, context.indices);
  printer->Begin();
  const size_t found = EachInputOnWorkers(context, [&](Input& input, std::ostream& err) -> Show {
    if (input.from_stdin) input.bytes = files::ReadAtMost(context.io.in, kHeadBytes);
    std::string bytes;
    files::Opened opened;
    Record record;
    record.failure = ReadHead(input, bytes, opened);
    if (record.failure.kind == check::Failure::Kind::kNone) record = check::ReadRecord(bytes, context.indices);
    const Differs differs = Warn(input, record, bytes, opened, err);
    // Formed here, on the worker, so that the run's thread only puts it.
    bool fails = record.failure.kind != check::Failure::Kind::kNone;
    for (const FieldResult& field : record.fields) fails = fails || field.failure.kind != check::Failure::Kind::kNone;
    return [&context, &printer, fails, part = printer->Read(input.name, record, differs)] {
      context.failed = context.failed || fails;
      printer->Put(part);
    };
  });
  if (!context.watch.failed()) printer->End();
  return found;
}

}  // namespace pemfields::cli
