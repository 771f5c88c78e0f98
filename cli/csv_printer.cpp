// The CSV form: a header row naming every column, then a row per record.
#include "cli/printers.h"
#include "cli/words.h"
#include "dump/fields.h"

namespace pemfields::cli {

namespace {

using dump::kFields;

// A field's value in CSV: empty when it fails. A number or a date the tool
// wrote cannot be a formula, so "-5" stays a number.
std::string CsvValue(const FieldResult& result) {
  if (Fails(result)) return {};
  const bool ours = std::holds_alternative<int32_t>(result.value) || std::holds_alternative<text::Date>(result.value);
  return ours ? Plain(result) : CsvCell(Plain(result));
}

std::string CsvDiffers(Differs differs) {
  if (differs == Differs::kUnknown) return {};
  return differs == Differs::kYes ? "true" : "false";
}

// RFC 4180: a header row naming every column, a row per record, CR LF after
// each. Reading: "file", each field's value and its "_error" cell, "differs",
// "error". Checking: a row per differing field, or one row for a file that
// reads right, has no block or cannot be checked.
class CsvPrinter : public Printer {
 public:
  CsvPrinter(Job job, std::ostream& out, std::ostream& err, std::vector<int32_t> indices)
      : job_(job), out_(out), err_(err), indices_(std::move(indices)) {}

  void Begin() override {
    if (job_ == Job::kCheck) {
      out_ << "file,state,differs,field,shown,shown_error,mended,mended_error,error\r\n";
      return;
    }
    out_ << "file";
    for (const int32_t index : indices_) out_ << "," << kFields[index].name << "," << kFields[index].name << "_error";
    out_ << ",differs,error\r\n";
  }

  std::string Read(const std::string& name, const Record& record, Differs differs) const override {
    std::string part = CsvCell(name);
    for (size_t i = 0; i < indices_.size(); ++i) {
      const FieldResult result = i < record.fields.size() ? record.fields[i] : FieldResult{{}, record.failure};
      part += "," + CsvValue(result) + "," + CsvCell(Words(result.failure));
    }
    return part + "," + CsvDiffers(differs) + "," + CsvCell(Words(record.failure)) + "\r\n";
  }

  std::string Checked(const std::string& name, const FileCheck& check, std::ostream& err) const override {
    ReportFailure(err, name, check);
    const State state = Shown(check);
    const std::string head = CsvCell(name) + "," + StateName(state) + "," + CsvDiffers(DiffersOf(state)) + ",";
    if (state != State::kWrong) return head + ",,,,," + CsvCell(FailureWords(check)) + "\r\n";
    std::string part;
    for (const check::Difference& d : check.verdict.differences) {
      part += head + kFields[d.field].name + "," + CsvValue(d.shown) + "," + CsvCell(Words(d.shown.failure)) + "," +
              CsvValue(d.mended) + "," + CsvCell(Words(d.mended.failure)) + ",\r\n";
    }
    return part;
  }

  void Put(const std::string& part) override { out_ << part; }

  void Mended(const std::string& name, const FileMend& mend) override { ReportFailure(err_, name, mend); }

 private:
  Job job_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<int32_t> indices_;
};

}  // namespace

std::unique_ptr<Printer> MakeCsvPrinter(Job job, std::ostream& out, std::ostream& err, std::vector<int32_t> indices) {
  return std::make_unique<CsvPrinter>(job, out, err, std::move(indices));
}

}  // namespace pemfields::cli
