// The text form: a record per input for reading, a line per file worth telling for checking and mending.
#include "cli/printers.h"
#include "cli/words.h"
#include "dump/fields.h"

namespace pemfields::cli {

namespace {

using dump::kFields;

// Reading: "name" then "  Field: value" lines, or one "  error: why" line, a
// blank line between inputs. Checking: a line per file that reads wrong or
// has nothing to check against. Mending: a line per file changed or left.
class TextPrinter : public Printer {
 public:
  TextPrinter(Job job, std::ostream& out, std::ostream& err, std::vector<int32_t> indices)
      : job_(job), out_(out), err_(err), indices_(std::move(indices)) {}

  std::string Read(const std::string& name, const Record& record, Differs) const override {
    std::string part = Escaped(name) + "\n";
    if (record.failure.kind != check::Failure::Kind::kNone)
      part += "  " + Words(Say::kErrorLabel) + ": " + Escaped(Words(record.failure)) + "\n";
    for (size_t i = 0; i < record.fields.size(); ++i) {
      part += "  " + std::string(kFields[indices_[i]].name) + ": " + Escaped(Plain(record.fields[i])) + "\n";
    }
    return part;
  }

  std::string Checked(const std::string& name, const FileCheck& check, std::ostream& err) const override {
    ReportFailure(err, name, check);
    const State state = Shown(check);
    if (state == State::kNoBlock) return Escaped(name) + ": " + Words(Say::kNothingToCheck) + "\n";
    if (state == State::kFailsAlike) {
      // Its reason once, not fourteen times; with no listing, the command
      // that writes one is what the user needs.
      std::string line = Words(Say::kEveryFieldFails, {name, Words(check.verdict.failure)});
      if (!check.hint.empty()) line += "; " + check.hint;
      return Escaped(line) + "\n";
    }
    if (state != State::kWrong) return {};
    // The other value is what a mended listing reads, which is not always
    // the certificate's or request's own text (a comma there is written ;).
    std::string line = Words(Say::kReadsWrong, {name});
    const char* between = " ";
    for (const check::Difference& d : check.verdict.differences) {
      line += between + Words(Say::kDifference, {kFields[d.field].name, Plain(d.shown), Plain(d.mended)});
      between = "; ";
    }
    return Escaped(line) + "\n";
  }

  // Reading puts a blank line between records.
  void Put(const std::string& part) override {
    if (part.empty()) return;
    out_ << (first_ || job_ != Job::kRead ? "" : "\n") << part;
    first_ = false;
  }

  void Mended(const std::string& name, const FileMend& mend) override {
    ReportFailure(err_, name, mend);
    switch (mend.state) {
      case FileMend::State::kMended:
        out_ << Escaped(Words(Say::kMended, {name})) << "\n";
        break;
      case FileMend::State::kNoBlock:
      case FileMend::State::kLeft:
        out_ << Escaped(Words(Say::kLeftAsItIs, {name, mend.reason})) << "\n";
        break;
      case FileMend::State::kAlreadyRight:
      case FileMend::State::kFailed:
        break;
    }
  }

 private:
  Job job_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<int32_t> indices_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<Printer> MakeTextPrinter(Job job, std::ostream& out, std::ostream& err, std::vector<int32_t> indices) {
  return std::make_unique<TextPrinter>(job, out, err, std::move(indices));
}

}  // namespace pemfields::cli
