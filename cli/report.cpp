// Reading one field of an input with a fresh request; one printer per output form.
#include "cli/report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "dump/fields.h"
#include "text/errors.h"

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

FieldResult Read(const Input& input, int32_t index) {
  const dump::Field& field = kFields[index];
  if (input.from_stdin) {
    // Through the same loading code as a file, with the same bound.
    const dump::Listing listing = dump::Listing::FromBytes(input.bytes, field.last_line, input.name);
    std::string scratch;
    return std::visit(Keep{}, field.read(listing, scratch));
  }
  FieldResult result;
  dump::Request(input.name.c_str(), index, [&](const dump::Value& value) { result = std::visit(Keep{}, value); });
  return result;
}

// --- Values as text ----------------------------------------------------------

std::string DateString(const text::Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

// Texts as their bytes, dates as YYYY-MM-DD, numbers in decimal, no value as nothing.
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

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Sequence(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// --- Printers ----------------------------------------------------------------

// "name" then "  Field: value" lines, a blank line between inputs.
class TextPrinter : public Printer {
 public:
  TextPrinter(std::ostream& out, std::vector<int32_t> indices) : out_(out), indices_(std::move(indices)) {}
  void File(const std::string& name, const std::vector<FieldResult>& results) override {
    out_ << (first_ ? "" : "\n") << Escaped(name) << "\n";
    first_ = false;
    for (size_t i = 0; i < indices_.size(); ++i) {
      out_ << "  " << kFields[indices_[i]].name << ": " << Escaped(Plain(results[i])) << "\n";
    }
  }

 private:
  std::ostream& out_;
  std::vector<int32_t> indices_;
  bool first_ = true;
};

// One array of objects keyed "file" and then the field names.
class JsonPrinter : public Printer {
 public:
  JsonPrinter(std::ostream& out, std::vector<int32_t> indices) : out_(out), indices_(std::move(indices)) {}
  void File(const std::string& name, const std::vector<FieldResult>& results) override {
    nlohmann::ordered_json object = {{"file", ToUtf8(name)}};
    for (size_t i = 0; i < indices_.size(); ++i) {
      const FieldResult& result = results[i];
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
    report_.push_back(std::move(object));
  }
  void End() override { out_ << report_.dump(2) << "\n"; }

 private:
  std::ostream& out_;
  std::vector<int32_t> indices_;
  nlohmann::ordered_json report_ = nlohmann::ordered_json::array();
};

// RFC 4180: a header row, a row per input, CR LF after each row; a cell with
// a comma, quote or line break is quoted, its quotes doubled.
class CsvPrinter : public Printer {
 public:
  CsvPrinter(std::ostream& out, std::vector<int32_t> indices) : out_(out), indices_(std::move(indices)) {}
  void Begin() override {
    out_ << "file";
    for (const int32_t index : indices_) out_ << "," << kFields[index].name;
    out_ << "\r\n";
  }
  void File(const std::string& name, const std::vector<FieldResult>& results) override {
    out_ << Cell(name);
    for (const FieldResult& result : results) out_ << "," << Cell(Plain(result));
    out_ << "\r\n";
  }

 private:
  static std::string Cell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) (quoted += c) += c == '"' ? "\"" : "";
    return quoted + "\"";
  }
  std::ostream& out_;
  std::vector<int32_t> indices_;
};

}  // namespace

FieldResult ReadInputField(const Input& input, int32_t index) {
  try {
    return Read(input, index);
  } catch (const text::EFOpenError& e) {
    // The plug-in's message, and the system's reason beside it.
    std::string error = std::string(e.ClassName()) + ": " + e.message();
    const std::string reason = input.from_stdin ? std::string() : OpenFailureReason(input.name);
    if (!reason.empty()) error += ": " + reason;
    return {{}, error};
  } catch (const text::Exception& e) {
    return {{}, std::string(e.ClassName()) + ": " + e.message()};
  } catch (const std::exception& e) {
    return {{}, std::string("Exception: ") + e.what()};
  }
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

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const size_t length = c < 0x80 ? 1 : Utf8Sequence(bytes.substr(i));
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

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
