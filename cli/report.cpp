// Reads each field through the same C++ API the plug-in wraps, one fresh request per field.
#include "cli/report.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "dump/fields.h"
#include "text/errors.h"

namespace pemfields::cli {

namespace {

using dump::kFieldCount;
using kCatalogue = dump::Field;
const auto& kCat = dump::kFields;

// A field's value, its text kept.
using Owned = std::variant<std::monostate, int32_t, text::Date, std::string>;

// One field of one file: its value, or the error class and message.
struct FieldResult {
  Owned value;
  std::string error;  // "EFOpenError: Cannot open file x.pem"; empty on success
};

FieldResult ReadOne(const std::string& path, int32_t index) {
  try {
    Owned value;
    dump::Request(path.c_str(), index, [&](const dump::Value& v) {
      std::visit(
          [&](const auto& x) {
            value =
                Owned(std::in_place_type<std::conditional_t<std::is_same_v<std::decay_t<decltype(x)>, std::string_view>,
                                                            std::string, std::decay_t<decltype(x)>>>,
                      x);
          },
          v);
    });
    return {std::move(value), {}};
  } catch (const text::Exception& e) {
    return {{}, std::string(e.ClassName()) + ": " + e.what()};
  } catch (const std::exception& e) {
    return {{}, std::string("Exception: ") + e.what()};
  }
}

std::string DateString(const text::Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

// Texts as their bytes, dates as YYYY-MM-DD, numbers in decimal, no value as nothing.
struct PlainText {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(int32_t number) const { return std::to_string(number); }
  std::string operator()(const text::Date& date) const { return DateString(date); }
  std::string operator()(const std::string& text) const { return text; }
};

struct JsonValue {
  nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
  nlohmann::ordered_json operator()(int32_t number) const { return number; }
  nlohmann::ordered_json operator()(const text::Date& date) const { return DateString(date); }
  nlohmann::ordered_json operator()(const std::string& text) const { return ToUtf8(text); }
};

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

}  // namespace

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

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Shows the fields of certificate listings (the text a certificate tool prints ahead of the "
      "encoded block).",
      "pemfields"};
  bool json = false;
  std::vector<std::string> names;
  std::vector<std::string> files;
  app.add_flag("--json", json, "Print one JSON array with an object per file");
  app.add_option("--fields", names, "Show only these fields (comma-separated names)")->delimiter(',');
  app.add_option("FILE", files, "Listing files")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "pemfields: " << e.what() << "\n" << app.help();
    return 2;
  }

  bool wanted[kFieldCount] = {};
  for (const std::string& name : names) {
    bool known = false;
    for (int32_t i = 0; i < kFieldCount; ++i) {
      if (name == kCat[i].name) wanted[i] = known = true;
    }
    if (!known) {
      err << "pemfields: unknown field '" << name << "'\n" << app.help();
      return 2;
    }
  }
  if (names.empty()) std::fill(std::begin(wanted), std::end(wanted), true);

  bool failed = false;
  auto report = nlohmann::ordered_json::array();
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string& path = files[f];
    nlohmann::ordered_json object = {{"file", ToUtf8(path)}};
    if (!json) out << (f > 0 ? "\n" : "") << path << "\n";
    for (int32_t i = 0; i < kFieldCount; ++i) {
      if (!wanted[i]) continue;
      const FieldResult result = ReadOne(path, i);
      failed = failed || !result.error.empty();
      if (json) {
        object[kCat[i].name] = result.error.empty() ? std::visit(JsonValue{}, result.value)
                                                    : nlohmann::ordered_json{{"error", ToUtf8(result.error)}};
      } else {
        out << "  " << kCat[i].name << ": "
            << (result.error.empty() ? std::visit(PlainText{}, result.value) : result.error) << "\n";
      }
    }
    if (json) report.push_back(std::move(object));
  }
  if (json) out << report.dump(2) << "\n";
  return failed ? 1 : 0;
}

}  // namespace pemfields::cli
