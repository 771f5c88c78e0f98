// Checking a file against its own certificate, and mending it in place.
#include "cli/check.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cli/output_file.h"
#include "dump/fields.h"
#include "writer/decode.h"
#include "writer/form.h"
#include "writer/pem.h"

namespace pemfields::cli {

namespace {

namespace fs = std::filesystem;

// The facts of the first certificate or request block in `in`; nullopt with
// `problem` empty when there is none.
std::optional<writer::Facts> FirstObject(std::istream& in, std::string& problem) {
  writer::BlockReader reader(in);
  writer::Block block;
  while (reader.Next(block)) {
    std::optional<writer::Facts> facts = writer::DecodeBlock(block, problem);
    if (facts) return facts;
    if (!problem.empty()) {
      if (!reader.is_der()) problem = "block " + std::to_string(block.number) + ": " + problem;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

}  // namespace

Check CheckFile(const std::string& path, const Record* read, size_t scan_limit) {
  Check check;
  std::ifstream file(fs::u8path(path), std::ios::binary);
  if (!file) {
    check.failure = "cannot be opened";
    return check;
  }
  std::istringstream head;
  if (scan_limit != SIZE_MAX) head.str(ReadAtMost(file, scan_limit));
  std::string problem;
  const std::optional<writer::Facts> facts =
      FirstObject(scan_limit != SIZE_MAX ? static_cast<std::istream&>(head) : file, problem);
  if (!facts) {
    check.state = problem.empty() ? Check::State::kNoBlock : Check::State::kFailed;
    check.failure = problem;
    return check;
  }
  const std::string listing = writer::FormListing(*facts);
  if (scan_limit != SIZE_MAX && head.str().compare(0, listing.size(), listing) == 0) {
    // The writer's own listing of this very block: it reads right by making.
    check.state = Check::State::kRight;
    return check;
  }
  std::vector<int32_t> all(static_cast<size_t>(dump::kFieldCount));
  for (int32_t i = 0; i < dump::kFieldCount; ++i) all[static_cast<size_t>(i)] = i;
  const Record shown = read != nullptr ? *read : ReadRecord({path, false, {}, {}}, all);
  const Record certificate = ReadRecord({"-", true, listing, {}}, all);
  for (int32_t index = 0; index < dump::kFieldCount; ++index) {
    const auto i = static_cast<size_t>(index);
    std::string value = shown.failure.empty() ? Plain(shown.fields[i]) : shown.failure;
    std::string expected = certificate.failure.empty() ? Plain(certificate.fields[i]) : certificate.failure;
    if (value != expected) check.differences.push_back({index, std::move(value), std::move(expected)});
  }
  check.state = check.differences.empty() ? Check::State::kRight : Check::State::kWrong;
  return check;
}

Mend MendFile(const std::string& path) {
  Mend mend;
  const auto left = [&](std::string reason) {
    mend.state = Mend::State::kLeft;
    mend.reason = std::move(reason);
    return mend;
  };
#ifndef _WIN32
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return left("a symbolic link; mend the file it leads to");
  }
#else
  std::error_code error;
  if (fs::is_symlink(fs::u8path(path), error)) return left("a symbolic link; mend the file it leads to");
#endif
  const std::optional<std::string> bytes = ReadWhole(path);
  if (!bytes) {
    mend.reason = "cannot be read";
    return mend;
  }
  std::istringstream in(*bytes);
  writer::BlockReader reader(in);
  writer::Block block;
  std::optional<writer::Facts> facts;
  std::string blocks, problem;
  while (reader.Next(block)) {
    if (reader.is_der()) return left("DER, which other tools read as it is");
    if (!block.problem.empty()) {
      return left("block " + std::to_string(block.number) + ": " + block.problem + "; nothing is changed");
    }
    if (!facts) {
      facts = writer::DecodeBlock(block, problem);
      if (!problem.empty()) {
        return left("block " + std::to_string(block.number) + ": " + problem + "; nothing is changed");
      }
    }
    blocks += block.raw;
    if (!blocks.empty() && blocks.back() != '\n' && blocks.back() != '\r') blocks += '\n';
  }
  if (!facts) {
    mend.state = Mend::State::kNoBlock;
    mend.reason = "no certificate or certificate request in it";
    return mend;
  }
  const std::string mended = writer::FormLines(*facts) + blocks;
  if (mended == *bytes) {
    mend.state = Mend::State::kAlreadyRight;
    return mend;
  }
  mend.reason = WriteWhole(path, mended, Existing::kReplace);
  mend.state = mend.reason.empty() ? Mend::State::kMended : Mend::State::kFailed;
  return mend;
}

namespace {

constexpr const char* kNothingToCheck = "no certificate or request block: nothing to check against";

// Counts of every kind, for the text form's last line.
struct Tally {
  size_t right = 0, wrong = 0, no_block = 0, failed = 0;
  void Count(const Check& check) {
    switch (check.state) {
      case Check::State::kRight:
        ++right;
        break;
      case Check::State::kWrong:
        ++wrong;
        break;
      case Check::State::kNoBlock:
        ++no_block;
        break;
      case Check::State::kFailed:
        ++failed;
        break;
    }
  }
};

// Failures are the same in every form: one line on the error stream.
void ReportFailure(std::ostream& err, const std::string& name, const Check& check) {
  if (check.state == Check::State::kFailed)
    err << "pemfields: " << Escaped(name) << ": " << Escaped(check.failure) << "\n";
}

class TextCheckPrinter : public CheckPrinter {
 public:
  TextCheckPrinter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void File(const std::string& name, const Check& check) override {
    tally_.Count(check);
    ReportFailure(err_, name, check);
    if (check.state == Check::State::kNoBlock) out_ << Escaped(name) << ": " << kNothingToCheck << "\n";
    if (check.state != Check::State::kWrong) return;
    out_ << Escaped(name) << ": reads wrong:";
    const char* between = " ";
    for (const Difference& d : check.differences) {
      out_ << between << dump::kFields[d.field].name << " shows \"" << Escaped(d.shown) << "\", its certificate \""
           << Escaped(d.certificate) << "\"";
      between = "; ";
    }
    out_ << "\n";
  }
  void End() override {
    out_ << tally_.right + tally_.wrong + tally_.no_block + tally_.failed << " files checked: " << tally_.right
         << " read right, " << tally_.wrong << " read wrong, " << tally_.no_block << " with nothing to check against, "
         << tally_.failed << " could not be checked\n";
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  Tally tally_;
};

class JsonCheckPrinter : public CheckPrinter {
 public:
  JsonCheckPrinter(std::ostream& out, std::ostream& err) : array_(out), err_(err) {}
  void File(const std::string& name, const Check& check) override {
    ReportFailure(err_, name, check);
    nlohmann::ordered_json object = {{"file", ToUtf8(name)}};
    switch (check.state) {
      case Check::State::kRight:
      case Check::State::kWrong:
        object["reads_right"] = check.state == Check::State::kRight;
        break;
      case Check::State::kNoBlock:
        object["reads_right"] = nullptr;
        object["note"] = kNothingToCheck;
        break;
      case Check::State::kFailed:
        object["reads_right"] = nullptr;
        object["error"] = ToUtf8(check.failure);
        break;
    }
    if (!check.differences.empty()) {
      nlohmann::ordered_json& fields = object["fields"];
      for (const Difference& d : check.differences) {
        fields[dump::kFields[d.field].name] = {{"shown", ToUtf8(d.shown)}, {"certificate", ToUtf8(d.certificate)}};
      }
    }
    array_.Add(object.dump(2));
  }
  void End() override { array_.End(); }

 private:
  JsonArray array_;
  std::ostream& err_;
};

// A row per differing field; one row for a file that reads right, has no
// block or could not be checked, saying so.
class CsvCheckPrinter : public CheckPrinter {
 public:
  CsvCheckPrinter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {
    out_ << "file,reads_right,field,shown,certificate,note\r\n";
  }
  void File(const std::string& name, const Check& check) override {
    ReportFailure(err_, name, check);
    const std::string file = CsvCell(name);
    switch (check.state) {
      case Check::State::kRight:
        out_ << file << ",true,,,,\r\n";
        break;
      case Check::State::kWrong:
        for (const Difference& d : check.differences) {
          out_ << file << ",false," << dump::kFields[d.field].name << "," << CsvCell(d.shown) << ","
               << CsvCell(d.certificate) << ",\r\n";
        }
        break;
      case Check::State::kNoBlock:
        out_ << file << ",,,,," << kNothingToCheck << "\r\n";
        break;
      case Check::State::kFailed:
        out_ << file << ",,,,," << CsvCell(check.failure) << "\r\n";
        break;
    }
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace

std::unique_ptr<CheckPrinter> MakeCheckPrinter(Form form, std::ostream& out, std::ostream& err) {
  switch (form) {
    case Form::kJson:
      return std::make_unique<JsonCheckPrinter>(out, err);
    case Form::kCsv:
      return std::make_unique<CsvCheckPrinter>(out, err);
    case Form::kText:
      break;
  }
  return std::make_unique<TextCheckPrinter>(out, err);
}

}  // namespace pemfields::cli
