// The JSON form: the format's number, then an object per input, written as it comes.
#include <nlohmann/json.hpp>

#include "cli/printers.h"
#include "cli/words.h"
#include "dump/fields.h"

namespace pemfields::cli {

namespace {

using dump::kFields;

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

  std::string Read(const std::string& name, const Record& record, Differs differs) const override {
    nlohmann::ordered_json object = {
        {"file", ToUtf8(name)}, {"error", JsonReason(Words(record.failure))}, {"differs", JsonDiffers(differs)}};
    nlohmann::ordered_json& fields = object["fields"] = nlohmann::ordered_json::object();
    for (size_t i = 0; i < indices_.size(); ++i) {
      // A file no request loads fails every field for the same reason.
      const FieldResult result = i < record.fields.size() ? record.fields[i] : FieldResult{{}, record.failure};
      fields[kFields[indices_[i]].name] = JsonField(result);
    }
    return Nested(object);
  }

  std::string Checked(const std::string& name, const FileCheck& check, std::ostream& err) const override {
    ReportFailure(err, name, check);
    const State state = Shown(check);
    nlohmann::ordered_json object = {{"file", ToUtf8(name)},
                                     {"state", StateName(state)},
                                     {"differs", JsonDiffers(DiffersOf(state))},
                                     {"error", JsonReason(FailureWords(check))}};
    nlohmann::ordered_json& fields = object["fields"] = nlohmann::ordered_json::object();
    for (const check::Difference& d : check.verdict.differences) {
      fields[kFields[d.field].name] = {{"shown", JsonField(d.shown)}, {"mended", JsonField(d.mended)}};
    }
    return Nested(object);
  }

  void Put(const std::string& part) override {
    out_ << (first_ ? "\n" : ",\n") << part;
    first_ = false;
  }

  void Mended(const std::string& name, const FileMend& mend) override { ReportFailure(err_, name, mend); }

  void End() override { out_ << (first_ ? "]\n}\n" : "\n  ]\n}\n"); }

 private:
  // The object as dump(2) lays it out two levels down, inside "files".
  static std::string Nested(const nlohmann::ordered_json& object) {
    const std::string dumped = object.dump(2);
    std::string nested;
    nested.reserve(dumped.size() + dumped.size() / 4);
    nested += "    ";
    size_t from = 0;
    for (size_t at = dumped.find('\n'); at != std::string::npos; at = dumped.find('\n', from)) {
      nested.append(dumped, from, at + 1 - from) += "    ";
      from = at + 1;
    }
    return nested.append(dumped, from, std::string::npos);
  }

  std::ostream& out_;
  std::ostream& err_;
  std::vector<int32_t> indices_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<Printer> MakeJsonPrinter(std::ostream& out, std::ostream& err, std::vector<int32_t> indices) {
  return std::make_unique<JsonPrinter>(out, err, std::move(indices));
}

}  // namespace pemfields::cli
