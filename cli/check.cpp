// Checking and mending files: their bytes read for the pure part, its verdicts printed, its plans written.
#include "cli/check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "files/replace.h"
#include "files/walk.h"
#include "files/write.h"
#include "cli/words.h"
#include "dump/fields.h"
#include "dump/listing.h"

namespace pemfields::cli {

namespace {

namespace fs = std::filesystem;

// The bytes the pure part needs to check a file: through the end of its
// first certificate or request block, and at least as many as the plug-in reads.
std::optional<std::string> CheckedBytes(const std::string& path) {
  std::ifstream file(fs::u8path(path), std::ios::binary);
  if (!file) return std::nullopt;
  size_t wanted = dump::Listing::kMaxBytes + 1;
  check::Objects objects(file);
  check::Object first;
  if (objects.Next(first) && first.end > wanted) wanted = static_cast<size_t>(first.end);
  if (objects.read_failed()) return std::nullopt;
  file.clear();
  file.seekg(0);
  std::string bytes = files::ReadAtMost(file, wanted);
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

FileCheck CheckFile(const std::string& path) {
  FileCheck check;
  const std::optional<std::string> bytes = CheckedBytes(path);
  if (!bytes) {
    check.unreadable = Words(Say::kCannotRead);
    return check;
  }
  check.verdict = check::Check(*bytes);
  return check;
}

std::string FailureWords(const FileCheck& check) {
  if (!check.unreadable.empty()) return check.unreadable;
  if (check.verdict.state != check::Verdict::State::kFailed) return {};
  return Words(check.verdict.problem);
}

FileMend MendFile(const std::string& path) { return MendFile(Input{path, false, {}, files::Refusal::kNone, nullptr, {}}); }

FileMend MendFile(const Input& input) {
  FileMend mend;
  const auto left = [&](std::string reason) {
    mend.state = FileMend::State::kLeft;
    mend.reason = std::move(reason);
    return mend;
  };
  // A file named on the command line: its folder as the name gives it.
  std::shared_ptr<const files::Folder> folder = input.folder;
  std::string leaf = input.leaf;
  if (!folder) {
    const fs::path path = fs::u8path(input.name);
    int system_error = 0;
    folder = files::Folder::Open(path.parent_path().empty() ? "." : path.parent_path().u8string(), system_error);
    leaf = path.filename().u8string();
    if (!folder) {
      mend.reason = files::SystemReason(system_error);
      return mend;
    }
  }
  files::FileToReplace file(folder, leaf);
  const files::Replaced opened = file.Open();
  if (opened.left()) return left(Words(opened));
  if (opened.kind != files::Replaced::Kind::kDone) {
    mend.reason = Words(opened);
    return mend;
  }
  // The pure part plans from the bytes through the first certificate or
  // request block, which the stream finds holding one block at a time.
  uint64_t wanted = dump::Listing::kMaxBytes + 1;
  {
    check::Objects objects(file.bytes());
    check::Object first;
    if (objects.Next(first) && first.end > wanted) wanted = first.end;
    if (objects.read_failed()) {
      mend.reason = Words(Say::kCannotRead);
      return mend;
    }
  }
  // What comes before the first block is held whole to plan from, so it is
  // bounded; the old bytes after it are copied as a stream, at any size.
  constexpr uint64_t kFarthest = uint64_t{64} << 20;
  if (wanted > kFarthest) return left(Words(Say::kFirstBlockTooFar, {std::to_string(kFarthest >> 20)}));
  std::string head;
  if (!file.Start(static_cast<size_t>(wanted), head)) {
    mend.reason = Words(Say::kCannotRead);
    return mend;
  }
  const check::Mend plan = check::Mended(head);
  switch (plan.outcome) {
    case check::Mend::Outcome::kMend:
      break;
    case check::Mend::Outcome::kAlreadyRight:
      mend.state = FileMend::State::kAlreadyRight;
      return mend;
    case check::Mend::Outcome::kNoBlock:
      mend.state = FileMend::State::kNoBlock;
      mend.reason = Words(Say::kNoObject);
      return mend;
    case check::Mend::Outcome::kDer:
      return left(Words(Say::kDer));
    case check::Mend::Outcome::kDamaged:
      return left(Words(Say::kNothingChanged, {Words(plan.problem)}));
  }
  const files::Replaced replaced = file.Replace(plan.plan.head, plan.plan.keep_from);
  if (replaced.left()) return left(Words(replaced));
  mend.reason = Words(replaced);
  mend.state = replaced.kind == files::Replaced::Kind::kDone ? FileMend::State::kMended : FileMend::State::kFailed;
  return mend;
}

namespace {

using State = check::Verdict::State;

// The state a check is shown as: an unreadable file could not be checked.
State Shown(const FileCheck& check) { return check.unreadable.empty() ? check.verdict.state : State::kFailed; }

// Counts of every kind, for the text form's last line.
struct Tally {
  size_t right = 0, wrong = 0, no_block = 0, failed = 0;
  void Count(const FileCheck& check) {
    switch (Shown(check)) {
      case State::kRight:
        ++right;
        break;
      case State::kWrong:
        ++wrong;
        break;
      case State::kNoBlock:
        ++no_block;
        break;
      case State::kFailed:
        ++failed;
        break;
    }
  }
};

// Failures are the same in every form: one line on the error stream.
void ReportFailure(std::ostream& err, const std::string& name, const FileCheck& check) {
  if (Shown(check) == State::kFailed) Complain(err, name, FailureWords(check));
}

bool FailsEveryFieldAlike(const std::vector<check::Difference>& differences) {
  if (differences.size() != static_cast<size_t>(dump::kFieldCount)) return false;
  const check::Reading& first = differences.front().shown;
  if (first.failure.kind == check::Failure::Kind::kNone) return false;
  return std::all_of(differences.begin(), differences.end(),
                     [&](const check::Difference& d) { return d.shown == first; });
}

class TextCheckPrinter : public CheckPrinter {
 public:
  TextCheckPrinter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void File(const std::string& name, const FileCheck& check) override {
    tally_.Count(check);
    ReportFailure(err_, name, check);
    if (Shown(check) == State::kNoBlock) out_ << Escaped(name) << ": " << Words(Say::kNothingToCheck) << "\n";
    if (Shown(check) != State::kWrong) return;
    out_ << Escaped(name) << ": reads wrong:";
    if (FailsEveryFieldAlike(check.verdict.differences)) {
      // A file no request can load: its reason once, not fourteen times.
      out_ << " every field fails: " << Escaped(Plain(check.verdict.differences.front().shown)) << "\n";
      return;
    }
    const char* between = " ";
    for (const check::Difference& d : check.verdict.differences) {
      out_ << between << dump::kFields[d.field].name << " shows \"" << Escaped(Plain(d.shown))
           << "\", its certificate \"" << Escaped(Plain(d.certificate)) << "\"";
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
  void File(const std::string& name, const FileCheck& check) override {
    ReportFailure(err_, name, check);
    nlohmann::ordered_json object = {{"file", ToUtf8(name)}};
    switch (Shown(check)) {
      case State::kRight:
      case State::kWrong:
        object["reads_right"] = Shown(check) == State::kRight;
        break;
      case State::kNoBlock:
        object["reads_right"] = nullptr;
        object["note"] = Words(Say::kNothingToCheck);
        break;
      case State::kFailed:
        object["reads_right"] = nullptr;
        object["error"] = ToUtf8(FailureWords(check));
        break;
    }
    if (!check.verdict.differences.empty()) {
      nlohmann::ordered_json& fields = object["fields"];
      for (const check::Difference& d : check.verdict.differences) {
        fields[dump::kFields[d.field].name] = {{"shown", ToUtf8(Plain(d.shown))},
                                               {"certificate", ToUtf8(Plain(d.certificate))}};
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
  void File(const std::string& name, const FileCheck& check) override {
    ReportFailure(err_, name, check);
    const std::string file = CsvCell(name);
    switch (Shown(check)) {
      case State::kRight:
        out_ << file << ",true,,,,\r\n";
        break;
      case State::kWrong:
        for (const check::Difference& d : check.verdict.differences) {
          out_ << file << ",false," << dump::kFields[d.field].name << "," << CsvCell(Plain(d.shown)) << ","
               << CsvCell(Plain(d.certificate)) << ",\r\n";
        }
        break;
      case State::kNoBlock:
        out_ << file << ",,,,," << Words(Say::kNothingToCheck) << "\r\n";
        break;
      case State::kFailed:
        out_ << file << ",,,,," << CsvCell(FailureWords(check)) << "\r\n";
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
