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

// The bytes the pure part needs to check a file, or why there are none.
std::optional<std::string> CheckedBytes(const std::string& path, std::string& why) {
  std::ifstream file(fs::u8path(path), std::ios::binary);
  why = Words(Say::kCannotRead);
  if (!file) return std::nullopt;
  const check::Window window = check::NeededBytes(file);
  if (window.outcome == check::Window::Outcome::kTooFar) {
    why = Words(Say::kFirstBlockTooFarToCheck, {std::to_string(check::kFarthestBlockEnd >> 20)});
  }
  if (window.outcome != check::Window::Outcome::kFits) return std::nullopt;
  file.clear();
  file.seekg(0);
  std::string bytes = files::ReadAtMost(file, static_cast<size_t>(window.size));
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

FileCheck CheckFile(const std::string& path) {
  FileCheck check;
  std::string why;
  const std::optional<std::string> bytes = CheckedBytes(path, why);
  if (!bytes) {
    check.unreadable = why;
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
  // request block, which the stream finds holding one block at a time; the
  // old bytes after them are copied as a stream, at any size.
  const check::Window window = check::NeededBytes(file.bytes());
  switch (window.outcome) {
    case check::Window::Outcome::kFits:
      break;
    case check::Window::Outcome::kReadFailed:
      mend.reason = Words(Say::kCannotRead);
      return mend;
    case check::Window::Outcome::kTooFar:
      return left(Words(Say::kFirstBlockTooFar, {std::to_string(check::kFarthestBlockEnd >> 20)}));
  }
  std::string head;
  if (!file.Start(static_cast<size_t>(window.size), head)) {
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
      case State::kFailsAlike:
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

// A state that reads wrong, whatever the reason.
bool ReadsWrong(State state) { return state == State::kWrong || state == State::kFailsAlike; }

class TextCheckPrinter : public CheckPrinter {
 public:
  TextCheckPrinter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void File(const std::string& name, const FileCheck& check) override {
    tally_.Count(check);
    ReportFailure(err_, name, check);
    if (Shown(check) == State::kNoBlock) out_ << Escaped(name) << ": " << Words(Say::kNothingToCheck) << "\n";
    if (!ReadsWrong(Shown(check))) return;
    out_ << Escaped(name) << ": reads wrong:";
    if (Shown(check) == State::kFailsAlike) {
      // Its reason once, not fourteen times.
      out_ << " every field fails: " << Escaped(Words(check.verdict.failure)) << "\n";
      return;
    }
    // The other value is what a mended listing reads, which is not always
    // the certificate's or request's own text (a comma there is written ;).
    const char* between = " ";
    for (const check::Difference& d : check.verdict.differences) {
      out_ << between << dump::kFields[d.field].name << " shows \"" << Escaped(Plain(d.shown)) << "\", "
           << Words(Say::kMendedReads) << " \"" << Escaped(Plain(d.mended)) << "\"";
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
      case State::kFailsAlike:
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
                                               {"mended", ToUtf8(Plain(d.mended))}};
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
    out_ << "file,reads_right,field,shown,mended,note\r\n";
  }
  void File(const std::string& name, const FileCheck& check) override {
    ReportFailure(err_, name, check);
    const std::string file = CsvCell(name);
    switch (Shown(check)) {
      case State::kRight:
        out_ << file << ",true,,,,\r\n";
        break;
      case State::kWrong:
      case State::kFailsAlike:
        for (const check::Difference& d : check.verdict.differences) {
          out_ << file << ",false," << dump::kFields[d.field].name << "," << CsvCell(Plain(d.shown)) << ","
               << CsvCell(Plain(d.mended)) << ",\r\n";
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
