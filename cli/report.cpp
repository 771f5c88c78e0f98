// Reading one field of an input with a fresh request; one printer per output form.
#include "cli/report.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

// --- Printers ----------------------------------------------------------------

// "name" then "  Field: value" lines, or one "  error: why" line, a blank line between inputs.
class TextPrinter : public Printer {
 public:
  TextPrinter(std::ostream& out, std::vector<int32_t> indices) : out_(out), indices_(std::move(indices)) {}
  void File(const std::string& name, const Record& record) override {
    out_ << (first_ ? "" : "\n") << Escaped(name) << "\n";
    first_ = false;
    if (record.failure.kind != check::Failure::Kind::kNone)
      out_ << "  error: " << Escaped(Words(record.failure, name)) << "\n";
    for (size_t i = 0; i < record.fields.size(); ++i) {
      out_ << "  " << kFields[indices_[i]].name << ": " << Escaped(Plain(record.fields[i], name)) << "\n";
    }
  }

 private:
  std::ostream& out_;
  std::vector<int32_t> indices_;
  bool first_ = true;
};

// One array of objects keyed "file" and then the field names, or "file" and
// "error". Written an object at a time, laid out as dump(2) lays out the
// whole array, so memory does not grow with the number of inputs.
class JsonPrinter : public Printer {
 public:
  JsonPrinter(std::ostream& out, std::vector<int32_t> indices) : array_(out), indices_(std::move(indices)) {}
  void File(const std::string& name, const Record& record) override {
    nlohmann::ordered_json object = {{"file", ToUtf8(name)}};
    if (record.failure.kind != check::Failure::Kind::kNone) object["error"] = ToUtf8(Words(record.failure, name));
    for (size_t i = 0; i < record.fields.size(); ++i) {
      const FieldResult& result = record.fields[i];
      nlohmann::ordered_json& slot = object[kFields[indices_[i]].name];
      if (result.failure.kind != check::Failure::Kind::kNone) {
        slot = {{"error", ToUtf8(Words(result.failure, name))}};
      } else if (std::holds_alternative<int32_t>(result.value)) {
        slot = std::get<int32_t>(result.value);
      } else if (std::holds_alternative<std::monostate>(result.value)) {
        slot = nullptr;
      } else {
        slot = ToUtf8(Plain(result));
      }
    }
    array_.Add(object.dump(2));
  }
  void End() override { array_.End(); }

 private:
  JsonArray array_;
  std::vector<int32_t> indices_;
};

// RFC 4180: a header row, a row per input, CR LF after each row; a cell with
// a comma, quote or line break is quoted, its quotes doubled. The last
// column, "error", says why a file could not be read at all.
class CsvPrinter : public Printer {
 public:
  CsvPrinter(std::ostream& out, std::vector<int32_t> indices) : out_(out), indices_(std::move(indices)) {}
  void Begin() override {
    out_ << "file";
    for (const int32_t index : indices_) out_ << "," << kFields[index].name;
    out_ << ",error\r\n";
  }
  void File(const std::string& name, const Record& record) override {
    out_ << CsvCell(name);
    for (size_t i = 0; i < indices_.size(); ++i) {
      out_ << ",";
      if (i >= record.fields.size()) continue;
      const FieldResult& result = record.fields[i];
      // A number or a date the tool wrote cannot be a formula; "-5" stays a number.
      const bool ours =
          result.failure.kind == check::Failure::Kind::kNone &&
          (std::holds_alternative<int32_t>(result.value) || std::holds_alternative<text::Date>(result.value));
      out_ << (ours ? Plain(result) : CsvCell(Plain(result, name)));
    }
    out_ << "," << CsvCell(Words(record.failure, name)) << "\r\n";
  }

 private:
  std::ostream& out_;
  std::vector<int32_t> indices_;
};

}  // namespace

std::string DateString(const text::Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

std::string Plain(const FieldResult& result, std::string_view file) {
  if (result.failure.kind != check::Failure::Kind::kNone) return Words(result.failure, file);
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
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) (quoted += c) += c == '"' ? "\"" : "";
  return quoted + "\"";
}

void JsonArray::Add(std::string dumped) {
  for (size_t at = dumped.find('\n'); at != std::string::npos; at = dumped.find('\n', at + 3)) {
    dumped.insert(at + 1, "  ");
  }
  out_ << (first_ ? "[\n  " : ",\n  ") << dumped;
  first_ = false;
}

void JsonArray::End() { out_ << (first_ ? "[]\n" : "\n]\n"); }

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

std::unique_ptr<Printer> MakePrinter(Form form, std::ostream& out, std::vector<int32_t> indices) {
  switch (form) {
    case Form::kJson:
      return std::make_unique<JsonPrinter>(out, std::move(indices));
    case Form::kCsv:
      return std::make_unique<CsvPrinter>(out, std::move(indices));
    case Form::kText:
      break;
  }
  return std::make_unique<TextPrinter>(out, std::move(indices));
}

std::string ToUtf8(std::string_view bytes) { return text::Utf8OrLatin1(bytes); }


}  // namespace pemfields::cli
