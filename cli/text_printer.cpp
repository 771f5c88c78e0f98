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
  TextPrinter(std::ostream& out, std::ostream& err, std::vector<int32_t> indices)
      : out_(out), err_(err), indices_(std::move(indices)) {}

  void Read(const std::string& name, const Record& record, Differs) override {
    out_ << (first_ ? "" : "\n") << Escaped(name) << "\n";
    first_ = false;
    if (record.failure.kind != check::Failure::Kind::kNone)
      out_ << "  " << Words(Say::kErrorLabel) << ": " << Escaped(Words(record.failure)) << "\n";
    for (size_t i = 0; i < record.fields.size(); ++i) {
      out_ << "  " << kFields[indices_[i]].name << ": " << Escaped(Plain(record.fields[i])) << "\n";
    }
  }

  void Checked(const std::string& name, const FileCheck& check) override {
    ReportFailure(err_, name, check);
    const State state = Shown(check);
    if (state == State::kNoBlock) out_ << Escaped(name) << ": " << Words(Say::kNothingToCheck) << "\n";
    if (state == State::kFailsAlike) {
      // Its reason once, not fourteen times; with no listing, the command
      // that writes one is what the user needs.
      std::string line = Words(Say::kEveryFieldFails, {name, Words(check.verdict.failure)});
      if (!check.hint.empty()) line += "; " + check.hint;
      out_ << Escaped(line) << "\n";
      return;
    }
    if (state != State::kWrong) return;
    // The other value is what a mended listing reads, which is not always
    // the certificate's or request's own text (a comma there is written ;).
    std::string line = Words(Say::kReadsWrong, {name});
    const char* between = " ";
    for (const check::Difference& d : check.verdict.differences) {
      line += between + Words(Say::kDifference, {kFields[d.field].name, Plain(d.shown), Plain(d.mended)});
      between = "; ";
    }
    out_ << Escaped(line) << "\n";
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
  std::ostream& out_;
  std::ostream& err_;
  std::vector<int32_t> indices_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<Printer> MakeTextPrinter(std::ostream& out, std::ostream& err, std::vector<int32_t> indices) {
  return std::make_unique<TextPrinter>(out, err, std::move(indices));
}

}  // namespace pemfields::cli
