// Checking and mending files: their bytes read for the pure part, its plans written.
#include "cli/check.h"

#include <optional>

#include "cli/hint.h"
#include "cli/words.h"
#include "dump/fields.h"
#include "dump/listing.h"
#include "files/open.h"
#include "files/read.h"
#include "files/replace.h"

namespace pemfields::cli {

namespace {

// Why a stream's read failed, with the system's reason when it gave one.
std::string ReadFailure(const files::Reader& file) {
  return file.error() != 0 ? files::SystemReason(file.error()) : Words(Say::kCannotRead);
}

// The bytes the pure part needs to check a file, read from its start, or why
// there are none. A file that ends within what a request may read is those
// bytes; only a longer one is looked through for its first block's end,
// which decodes that block once more.
std::optional<std::string> CheckedBytes(files::Reader& file, std::string& why) {
  std::string head = files::ReadAtMost(file, kHeadBytes);
  if (file.bad() || file.error() != 0) {
    why = ReadFailure(file);
    return std::nullopt;
  }
  if (head.size() < kHeadBytes) return head;
  head.clear();
  if (!file.Rewind()) {
    why = ReadFailure(file);
    return std::nullopt;
  }
  const check::Window window = check::NeededBytes(file);
  switch (window.outcome) {
    case check::Window::Outcome::kFits:
      break;
    case check::Window::Outcome::kTooFar:
      why = Words(Say::kFirstBlockTooFarToCheck, {std::to_string(check::kFarthestBlockEnd >> 20)});
      return std::nullopt;
    case check::Window::Outcome::kReadFailed:
      why = ReadFailure(file);
      return std::nullopt;
  }
  std::string bytes;
  if (file.Rewind()) bytes = files::ReadAtMost(file, static_cast<size_t>(window.size));
  if (file.bad() || file.error() != 0) {
    why = ReadFailure(file);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

check::Failure ReadHead(const Input& input, std::string& bytes, files::Opened& opened) {
  if (input.refused != files::Refusal::kNone) return {check::Failure::Kind::kUnreadable, 0, Words(input.refused)};
  if (input.from_stdin) {
    bytes = input.bytes;
    return {};
  }
  opened = files::Open(input, files::Links::kFollow);
  if (!opened.ok()) return {check::Failure::Kind::kUnreadable, 0, Words(opened)};
  files::Reader file(*opened.file);
  bytes = files::ReadAtMost(file, kHeadBytes);
  if (file.bad()) return {check::Failure::Kind::kUnreadable, 0, files::SystemReason(file.error())};
  return {};
}

FileCheck CheckFile(const Input& input) {
  FileCheck check;
  if (input.refused != files::Refusal::kNone) {
    check.unreadable = Words(input.refused);
    return check;
  }
  const files::Opened opened = files::Open(input, files::Links::kFollow);
  if (!opened.ok()) {
    check.unreadable = Words(opened);
    return check;
  }
  files::Reader file(*opened.file);
  const std::optional<std::string> bytes = CheckedBytes(file, check.unreadable);
  if (!bytes) return check;
  check.unreadable.clear();
  check.verdict = check::Check(*bytes);
  if (check.verdict.state == check::Verdict::State::kFailsAlike) {
    check.hint = Words(Advise(input, check.verdict, files::Replaceable(opened)), input.name);
  }
  return check;
}

std::string FailureWords(const FileCheck& check) {
  if (!check.unreadable.empty()) return check.unreadable;
  if (check.verdict.state != check::Verdict::State::kFailed) return {};
  return Words(check.verdict.problem);
}

FileMend MendFile(const Input& input, files::Opened opened) {
  FileMend mend;
  const auto left = [&](std::string reason) {
    mend.state = FileMend::State::kLeft;
    mend.reason = std::move(reason);
    return mend;
  };
  const bool link = opened.refused == files::Refusal::kSymbolicLink;
  files::FileToReplace file(std::move(opened));
  const files::Replaced checked = file.Open();
  using Kind = files::Replaced::Kind;
  if (checked.left()) {
    // What mending leaves, writing its listing elsewhere still gives: told
    // from the bytes read through the handle opened, or for a link the user
    // named, through the file it leads to. A link met in a walk is not read.
    std::string reason = Words(checked);
    std::string head;
    bool read = false;
    if (link && !input.folder) {
      const files::Opened target = files::Open(input, files::Links::kFollow);
      if (target.ok()) {
        files::Reader in(*target.file);
        head = files::ReadAtMost(in, kHeadBytes);
        read = !in.bad();
      }
    } else if (checked.kind == Kind::kHardLinks || checked.kind == Kind::kReadOnly) {
      read = file.Start(kHeadBytes, head);
    }
    const Advice advice = read ? Advise(input, check::Check(head), false) : Advice{};
    if (advice.remedy != Advice::Remedy::kNone) reason += "; " + Words(advice, input.name);
    return left(reason);
  }
  if (checked.kind != Kind::kDone) {
    mend.reason = Words(checked);
    return mend;
  }
  // The pure part plans from the bytes through the first certificate or
  // request block; the old bytes after them are copied as a stream, at any
  // size. A file that ends within what a request may read is planned from
  // those bytes; in a longer one the stream finds that block's end first,
  // holding one block at a time (decoding it once more).
  std::string head;
  if (!file.Start(kHeadBytes, head) || head.size() == kHeadBytes) {
    const check::Window window = check::NeededBytes(file.bytes());
    switch (window.outcome) {
      case check::Window::Outcome::kFits:
        break;
      case check::Window::Outcome::kReadFailed:
        mend.reason = ReadFailure(file.bytes());
        return mend;
      case check::Window::Outcome::kTooFar:
        return left(Words(Say::kFirstBlockTooFar, {std::to_string(check::kFarthestBlockEnd >> 20)}));
    }
    if (!file.Start(static_cast<size_t>(window.size), head)) {
      mend.reason = Words(Say::kCannotRead);
      return mend;
    }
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
