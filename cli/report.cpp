// The printer family: a printer for each output form, and how each form writes a value.
#include "cli/report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <type_traits>
#include <utility>

#include "cli/printers.h"
#include "cli/words.h"
#include "dump/fields.h"
#include "text/utf8.h"

namespace pemfields::cli {

namespace {

using dump::kFields;

std::string DateString(const text::Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

}  // namespace

// A field fails on any failure kind but kNone, even when its value is also set.
bool Fails(const FieldResult& result) { return result.failure.kind != check::Failure::Kind::kNone; }

// A non-empty unreadable reason outranks the verdict: such a file is shown as kFailed whatever its
// verdict holds.
State Shown(const FileCheck& check) { return check.unreadable.empty() ? check.verdict.state : State::kFailed; }

// kWrong and kFailsAlike share the name "wrong"; kFailed leaves the switch and takes the "failed"
// after it, as would any value outside the cases listed.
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

bool ReadsWrong(State state) { return state == State::kWrong || state == State::kFailsAlike; }

// Right gives kNo, kWrong or kFailsAlike gives kYes, and kNoBlock or kFailed gives kUnknown, since
// nothing was compared.
Differs DiffersOf(State state) {
  if (state == State::kRight) return Differs::kNo;
  return ReadsWrong(state) ? Differs::kYes : Differs::kUnknown;
}

// Only a check shown as failed is said here; a readable file whose fields are wrong prints nothing
// on the error stream.
void ReportFailure(std::ostream& err, const std::string& name, const FileCheck& check) {
  if (Shown(check) == State::kFailed) Complain(err, name, FailureWords(check));
}

void ReportFailure(std::ostream& err, const std::string& name, const FileMend& mend) {
  if (mend.state == FileMend::State::kFailed) Complain(err, Words(Say::kCannotMend, {name, mend.reason}));
}

// Failure words win over any value the reading also holds.
std::string Plain(const FieldResult& result) {
  if (result.failure.kind != check::Failure::Kind::kNone) return Words(result.failure);
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        // No value gives an empty string; the last branch returns the text alternative as it
        // stands.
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

// For example "=1" becomes '=1 unquoted, a,b becomes "a,b", and a"b becomes "a""b".
std::string CsvCell(const std::string& bytes) {
  // A spreadsheet runs a cell that starts like this as a formula
  // (=HYPERLINK(...)); a leading ' makes it text.
  std::string text =
      !bytes.empty() && std::string_view("=+-@\t\r").find(bytes[0]) != std::string_view::npos ? "'" + bytes : bytes;
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    // Each byte is checked as unsigned, so control bytes below 0x20 and DEL (0x7F) force quoting,
    // while bytes of 0x80 and above, such as UTF-8 text, stay plain.
    const auto byte = static_cast<unsigned char>(c);
    return c == ',' || c == '"' || byte < 0x20 || byte == 0x7F;
  });
  if (plain) return text;
  std::string quoted = "\"";
  // Each byte is appended, and a quote is appended a second time, doubling it.
  for (const char c : text) (quoted += c) += c == '"' ? "\"" : "";
  return quoted + "\"";
}

// The JSON printer takes no job, so one JSON printer serves reading, checking and mending.
std::unique_ptr<Printer> MakePrinter(Form form, Job job, std::ostream& out, std::ostream& err,
                                     std::vector<int32_t> indices) {
  switch (form) {
    case Form::kJson:
      return MakeJsonPrinter(out, err, std::move(indices));
    case Form::kCsv:
      return MakeCsvPrinter(job, out, err, std::move(indices));
    case Form::kText:
      break;
  }
  return MakeTextPrinter(job, out, err, std::move(indices));
}

// The names are looked up in the catalogue, so the indices follow this list's order, matching the
// three readings of the record below.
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
  // Both streams are local: only the printed record is returned, and any error-stream text is
  // dropped.
  std::ostringstream out, err;
  const auto printer = MakePrinter(form, Job::kRead, out, err, indices);
  printer->Begin();
  printer->Put(printer->Read("site.pem", record, Differs::kYes));
  printer->End();
  return out.str();
}

std::string ToUtf8(std::string_view bytes) { return text::Utf8OrLatin1(bytes); }

}  // namespace pemfields::cli
