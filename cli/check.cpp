// Checking and mending files: their bytes read for the pure part, its plans written.
#include "cli/check.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "files/replace.h"
#include "files/walk.h"
#include "files/write.h"
#include "cli/hint.h"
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
  if (opened.left()) {
    std::string reason = Words(opened);
    using Kind = files::Replaced::Kind;
    if (opened.kind == Kind::kSymbolicLink || opened.kind == Kind::kHardLinks || opened.kind == Kind::kReadOnly) {
      // What mending leaves, writing its listing elsewhere still gives.
      std::ifstream in(fs::u8path(input.name), std::ios::binary);
      const Advice advice = Advise(input, files::ReadAtMost(in, dump::Listing::kMaxBytes + 1));
      if (advice.remedy != Advice::Remedy::kNone) reason += "; " + Words(advice, input.name);
    }
    return left(reason);
  }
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
      return left(Words(Say::kDer) + "; " + Words(Advice{Advice::Remedy::kFromDer}, input.name));
    case check::Mend::Outcome::kDamaged:
      return left(Words(Say::kNothingChanged, {Words(plan.problem)}));
  }
  const files::Replaced replaced = file.Replace(plan.plan.head, plan.plan.keep_from);
  if (replaced.left()) return left(Words(replaced));
  mend.reason = Words(replaced);
  mend.state = replaced.kind == files::Replaced::Kind::kDone ? FileMend::State::kMended : FileMend::State::kFailed;
  return mend;
}

}  // namespace pemfields::cli
