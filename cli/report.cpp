// Reading the head of an input; one printer per output form, for reading, checking and mending alike.
#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <type_traits>
#include <utility>

#include "cli/words.h"
#include "dump/fields.h"
#include "dump/listing.h"
#include "text/utf8.h"

namespace pemfields::cli {

namespace {

using dump::kFields;

// --- Values ------------------------------------------------------------------

bool Fails(const FieldResult& result) { return result.failure.kind != check::Failure::Kind::kNone; }

// A field's value in JSON: a number as a number, a date or text as a string,
// no value (and a failure) as null.
nlohmann::ordered_json JsonValue(const FieldResult& result) {
  if (Fails(result) || std::holds_alternative<std::monostate>(result.value)) return nullptr;
  if (std::holds_alternative<int32_t>(result.value)) return std::get<int32_t>(result.value);
  return ToUtf8(Plain(result));
}

// A reason in JSON: null when there is none.
nlohmann::ordered_json JsonReason(const std::string& words) {
  if (words.empty()) return nullptr;
  return ToUtf8(words);
}

// Every field alike: its value or null, and its reason or null.
nlohmann::ordered_json JsonField(const FieldResult& result) {
  return {{"value", JsonValue(result)}, {"error", JsonReason(Words(result.failure))}};
}

nlohmann::ordered_json JsonDiffers(Differs differs) {
  if (differs == Differs::kUnknown) return nullptr;
  return differs == Differs::kYes;
}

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

using State = check::Verdict::State;

// The state a check is shown as: an unreadable file could not be checked.
State Shown(const FileCheck& check) { return check.unreadable.empty() ? check.verdict.state : State::kFailed; }

// The state as the machine forms name it.
const char* StateName(State state) {
  switch (state) {
    case State::kRight:
      return "right";
    case State::kWrong:
    case State::kFailsAlike:
      return "wrong";
    case State::kNoBlock:
      return "no_block";
    case State::kFailed:
      break;
  }
  return "failed";
}

// A state that reads wrong, whatever the reason.
bool ReadsWrong(State state) { return state == State::kWrong || state == State::kFailsAlike; }

Differs DiffersOf(State state) {
  if (state == State::kRight) return Differs::kNo;
  return ReadsWrong(state) ? Differs::kYes : Differs::kUnknown;
}

// Failures of checking are the same in every form: one line on the error stream.
void ReportFailure(std::ostream& err, const std::string& name, const FileCheck& check) {
  if (Shown(check) == State::kFailed) Complain(err, name, FailureWords(check));
}

// A failure of mending is the same in every form: one line on the error stream.
void ReportFailure(std::ostream& err, const std::string& name, const FileMend& mend) {
  if (mend.state == FileMend::State::kFailed) Complain(err, Words(Say::kCannotMend, {name, mend.reason}));
}

// --- Text ----------------------------------------------------------------------

// Reading: "name" then "  Field: value" lines, or one "  error: why" line, a
// blank line between inputs. Checking: a line per file that reads wrong or
// has nothing to check against, then the counts. Mending: a line per file
// changed or left, then the counts.
class TextPrinter : public Printer {
 public:
  TextPrinter(Job job, std::ostream& out, std::ostream& err, std::vector<int32_t> indices)
      : job_(job), out_(out), err_(err), indices_(std::move(indices)) {}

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
    ++checked_;
    right_ += state == State::kRight;
    wrong_ += ReadsWrong(state);
    no_block_ += state == State::kNoBlock;
    failed_ += state == State::kFailed;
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
        ++mended_;
        out_ << Escaped(Words(Say::kMended, {name})) << "\n";
        break;
      case FileMend::State::kAlreadyRight:
        ++right_;
        break;
      case FileMend::State::kNoBlock:
      case FileMend::State::kLeft:
        ++left_;
        out_ << Escaped(Words(Say::kLeftAsItIs, {name, mend.reason})) << "\n";
        break;
      case FileMend::State::kFailed:
        ++left_;
        break;
    }
  }

  void FoldersNotRead(size_t folders) override { folders_not_read_ = folders; }

  void End() override {
    const auto count = [](size_t n) { return std::to_string(n); };
    if (job_ == Job::kCheck) {
      out_ << Words(Say::kCheckCounts,
                    {count(checked_), count(right_), count(wrong_), count(no_block_), count(failed_)})
           << "\n";
    } else if (job_ == Job::kMend) {
      out_ << Words(Say::kMendCounts, {count(mended_), count(right_), count(left_)});
      if (folders_not_read_ > 0) out_ << Words(Say::kFoldersNotRead, {count(folders_not_read_)});
      out_ << "\n";
    }
  }

 private:
  Job job_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<int32_t> indices_;
  bool first_ = true;
  // Checking: files by state; mending: files mended, already right, left.
  size_t checked_ = 0, right_ = 0, wrong_ = 0, no_block_ = 0, failed_ = 0, mended_ = 0, left_ = 0;
  size_t folders_not_read_ = 0;
};

// --- JSON ----------------------------------------------------------------------

// {"format": N, "files": [...]}: an object per input, written one at a time
// and laid out as dump(2) lays out the whole, so memory does not grow with
// the number of inputs. Reading: "file", "error", "differs", then "fields"
// with every field asked for as {"value", "error"}. Checking: "file",
// "state", "differs", "error", then "fields" with each differing field's
// "shown" and "mended" readings.
class JsonPrinter : public Printer {
 public:
  JsonPrinter(std::ostream& out, std::ostream& err, std::vector<int32_t> indices)
      : out_(out), err_(err), indices_(std::move(indices)) {}

  void Begin() override { out_ << "{\n  \"format\": " << kRecordFormat << ",\n  \"files\": ["; }

  void Read(const std::string& name, const Record& record, Differs differs) override {
    nlohmann::ordered_json object = {{"file", ToUtf8(name)},
                                     {"error", JsonReason(Words(record.failure))},
                                     {"differs", JsonDiffers(differs)}};
    nlohmann::ordered_json& fields = object["fields"] = nlohmann::ordered_json::object();
    for (size_t i = 0; i < indices_.size(); ++i) {
      // A file no request loads fails every field for the same reason.
      const FieldResult result = i < record.fields.size() ? record.fields[i] : FieldResult{{}, record.failure};
      fields[kFields[indices_[i]].name] = JsonField(result);
    }
    Add(object);
  }

  void Checked(const std::string& name, const FileCheck& check) override {
    ReportFailure(err_, name, check);
    const State state = Shown(check);
    nlohmann::ordered_json object = {{"file", ToUtf8(name)},
                                     {"state", StateName(state)},
                                     {"differs", JsonDiffers(DiffersOf(state))},
                                     {"error", JsonReason(FailureWords(check))}};
    nlohmann::ordered_json& fields = object["fields"] = nlohmann::ordered_json::object();
    for (const check::Difference& d : check.verdict.differences) {
      fields[kFields[d.field].name] = {{"shown", JsonField(d.shown)}, {"mended", JsonField(d.mended)}};
    }
    Add(object);
  }

  void Mended(const std::string& name, const FileMend& mend) override { ReportFailure(err_, name, mend); }

  void End() override { out_ << (first_ ? "]\n}\n" : "\n  ]\n}\n"); }

 private:
  void Add(const nlohmann::ordered_json& object) {
    std::string dumped = object.dump(2);
    for (size_t at = dumped.find('\n'); at != std::string::npos; at = dumped.find('\n', at + 5)) {
      dumped.insert(at + 1, "    ");
    }
    out_ << (first_ ? "\n    " : ",\n    ") << dumped;
    first_ = false;
  }

  std::ostream& out_;
  std::ostream& err_;
  std::vector<int32_t> indices_;
  bool first_ = true;
};

// --- CSV -----------------------------------------------------------------------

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

  void Read(const std::string& name, const Record& record, Differs differs) override {
    out_ << CsvCell(name);
    for (size_t i = 0; i < indices_.size(); ++i) {
      const FieldResult result = i < record.fields.size() ? record.fields[i] : FieldResult{{}, record.failure};
      out_ << "," << CsvValue(result) << "," << CsvCell(Words(result.failure));
    }
    out_ << "," << CsvDiffers(differs) << "," << CsvCell(Words(record.failure)) << "\r\n";
  }

  void Checked(const std::string& name, const FileCheck& check) override {
    ReportFailure(err_, name, check);
    const State state = Shown(check);
    const std::string head = CsvCell(name) + "," + StateName(state) + "," + CsvDiffers(DiffersOf(state)) + ",";
    if (state == State::kWrong) {
      for (const check::Difference& d : check.verdict.differences) {
        out_ << head << kFields[d.field].name << "," << CsvValue(d.shown) << "," << CsvCell(Words(d.shown.failure))
             << "," << CsvValue(d.mended) << "," << CsvCell(Words(d.mended.failure)) << ",\r\n";
      }
      return;
    }
    out_ << head << ",,,,," << CsvCell(FailureWords(check)) << "\r\n";
  }

  void Mended(const std::string& name, const FileMend& mend) override { ReportFailure(err_, name, mend); }

 private:
  Job job_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<int32_t> indices_;
};

}  // namespace

std::string DateString(const text::Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

std::string Plain(const FieldResult& result) {
  if (result.failure.kind != check::Failure::Kind::kNone) return Words(result.failure);
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, int32_t>) {
          return std::to_string(value);
        } else if constexpr (std::is_same_v<T, text::Date>) {
          return DateString(value);
        } else {
          return value;
        }
      },
      result.value);
}

std::string CsvCell(const std::string& bytes) {
  // A spreadsheet runs a cell that starts like this as a formula
  // (=HYPERLINK(...)); a leading ' makes it text.
  std::string text =
      !bytes.empty() && std::string_view("=+-@\t\r").find(bytes[0]) != std::string_view::npos ? "'" + bytes : bytes;
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == ',' || c == '"' || byte < 0x20 || byte == 0x7F;
  });
  if (plain) return text;
  std::string quoted = "\"";
  for (const char c : text) (quoted += c) += c == '"' ? "\"" : "";
  return quoted + "\"";
}

check::Failure ReadHead(const Input& input, std::string& bytes) {
  if (input.refused != files::Refusal::kNone) return {check::Failure::Kind::kUnreadable, 0, Words(input.refused)};
  if (input.from_stdin) {
    bytes = input.bytes;
    return {};
  }
  const std::string reason = Words(files::WhyNotOpened(input.name));
  std::ifstream file(std::filesystem::u8path(input.name), std::ios::binary);
  if (!reason.empty() || !file) return {check::Failure::Kind::kUnreadable, 0, reason};
  // One byte past the bound tells a file cut there from one that ends there.
  bytes = files::ReadAtMost(file, dump::Listing::kMaxBytes + 1);
  if (file.bad()) return {check::Failure::Kind::kUnreadable, 0, {}};
  return {};
}

std::unique_ptr<Printer> MakePrinter(Form form, Job job, std::ostream& out, std::ostream& err,
                                     std::vector<int32_t> indices) {
  switch (form) {
    case Form::kJson:
      return std::make_unique<JsonPrinter>(out, err, std::move(indices));
    case Form::kCsv:
      return std::make_unique<CsvPrinter>(job, out, err, std::move(indices));
    case Form::kText:
      break;
  }
  return std::make_unique<TextPrinter>(job, out, err, std::move(indices));
}

std::string ExampleRecord(Form form) {
  std::vector<int32_t> indices;
  for (const std::string_view name : {"Version", "Duration", "CommonName"}) {
    for (int32_t i = 0; i < dump::kFieldCount; ++i) {
      if (name == kFields[i].name) indices.push_back(i);
    }
  }
  Record record;
  record.fields = {{int32_t{3}, {}},
                   {{}, {check::Failure::Kind::kNotConvertible, 0, "'?' is not a valid integer value"}},
                   {std::string("www.example"), {}}};
  std::ostringstream out, err;
  const auto printer = MakePrinter(form, Job::kRead, out, err, indices);
  printer->Begin();
  printer->Read("site.pem", record, Differs::kYes);
  printer->End();
  return out.str();
}

std::string ToUtf8(std::string_view bytes) { return text::Utf8OrLatin1(bytes); }


}  // namespace pemfields::cli
