// Reading one field of an input with a fresh request; one printer per output form.
#include "cli/report.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <type_traits>
#include <utility>

#include "dump/fields.h"
#include "text/errors.h"
#include "text/utf8.h"

namespace pemfields::cli {

namespace {

using dump::kFields;

// --- Reading ---------------------------------------------------------------

// The value with its text copied out of the listing.
struct Keep {
  FieldResult operator()(std::monostate) const { return {}; }
  FieldResult operator()(int32_t number) const { return {number, {}}; }
  FieldResult operator()(text::Date date) const { return {date, {}}; }
  FieldResult operator()(std::string_view text) const { return {std::string(text), {}}; }
};

// Loads the listing as one request for a field reading up to `last_line` does;
// a file by its UTF-8 name, as the tool holds every name.
dump::Listing Load(const Input& input, int last_line) {
  if (input.from_stdin) return dump::Listing::FromBytes(input.bytes, last_line, input.name);
  return dump::Listing::FromUtf8File(input.name.c_str(), last_line);
}

std::string BoundFailure() {
  return "lines too long: a request reads at most " + std::to_string(dump::Listing::kMaxBytes >> 10) + " KiB";
}

// Why loading failed, in plain words: what the system says of the file, not the class of the error.
std::string LoadFailure(const Input& input) {
  try {
    throw;
  } catch (const text::EFOpenError&) {
    const std::string reason = input.from_stdin ? std::string() : OpenFailureReason(input.name);
    return reason.empty() ? "cannot be read" : reason;
  } catch (const text::EStreamError&) {
    return BoundFailure();
  } catch (const text::EStringListError&) {
    // Loading itself only ever asks for line 4, the one that decides the layout.
    std::error_code error;
    const bool empty = input.from_stdin ? input.bytes.empty()
                                        : std::filesystem::file_size(std::filesystem::u8path(input.name), error) == 0;
    return empty ? "empty file" : "not a listing: fewer than 5 lines";
  } catch (const text::ENoListing& e) {
    if (input.from_stdin) return e.what();
    return std::string(e.what()) + "; 'pemfields --listing --in-place " + input.name + "' writes one";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A field's own failure: the reader's message, and for a missing line which one.
std::string FieldFailure(const text::Exception& e) {
  if (dynamic_cast<const text::EStringListError*>(&e) != nullptr) {
    const std::string& message = e.message();
    const size_t digits = message.find_first_of("0123456789");
    const size_t after = message.find_first_not_of("0123456789", digits);
    return "the listing has no line " + message.substr(digits, after - digits);
  }
  if (dynamic_cast<const text::EStreamError*>(&e) != nullptr) return BoundFailure();
  return e.message();
}

// One field with a fresh request; a failure to load sets `load_failure`.
FieldResult ReadOne(const Input& input, const dump::Field& field, std::string& load_failure) {
  try {
    const dump::Listing listing = Load(input, field.last_line);
    try {
      std::string scratch;
      return std::visit(Keep{}, field.read(listing, scratch));
    } catch (const text::Exception& e) {
      return {{}, FieldFailure(e)};
    }
  } catch (const std::exception&) {
    load_failure = LoadFailure(input);
    return {{}, load_failure};
  }
}

// --- Printers ----------------------------------------------------------------

// "name" then "  Field: value" lines, or one "  error: why" line, a blank line between inputs.
class TextPrinter : public Printer {
 public:
  TextPrinter(std::ostream& out, std::vector<int32_t> indices) : out_(out), indices_(std::move(indices)) {}
  void File(const std::string& name, const Record& record) override {
    out_ << (first_ ? "" : "\n") << Escaped(name) << "\n";
    first_ = false;
    if (!record.failure.empty()) out_ << "  error: " << Escaped(record.failure) << "\n";
    for (size_t i = 0; i < record.fields.size(); ++i) {
      out_ << "  " << kFields[indices_[i]].name << ": " << Escaped(Plain(record.fields[i])) << "\n";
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
    if (!record.failure.empty()) object["error"] = ToUtf8(record.failure);
    for (size_t i = 0; i < record.fields.size(); ++i) {
      const FieldResult& result = record.fields[i];
      nlohmann::ordered_json& slot = object[kFields[indices_[i]].name];
      if (!result.error.empty()) {
        slot = {{"error", ToUtf8(result.error)}};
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
      const bool ours = result.error.empty() && (std::holds_alternative<int32_t>(result.value) ||
                                                 std::holds_alternative<text::Date>(result.value));
      out_ << (ours ? Plain(result) : CsvCell(Plain(result)));
    }
    out_ << "," << CsvCell(record.failure) << "\r\n";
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

std::string Plain(const FieldResult& result) {
  if (!result.error.empty()) return result.error;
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

Record ReadRecord(const Input& input, const std::vector<int32_t>& indices) {
  Record record;
  if (!input.refused.empty()) {
    record.failure = input.refused;
    return record;
  }
  for (const int32_t index : indices) {
    std::string load_failure;
    record.fields.push_back(ReadOne(input, kFields[index], load_failure));
    // Fields come in catalogue order, and each reads at least the lines of the
    // one before: when the first cannot load, none can.
    if (!load_failure.empty() && record.fields.size() == 1) {
      record.fields.clear();
      record.failure = load_failure;
      return record;
    }
  }
  return record;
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

std::string Escaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    }
  }
  return out;
}

}  // namespace pemfields::cli
