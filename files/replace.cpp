// What replacing a file does alike on every platform: opening through the one way in, the test hold, the stream.
#include "files/replace.h"

#include <algorithm>
#include <memory>

#include "files/read.h"
#include "files/replace_source.h"

namespace pemfields::files {

namespace internal {

std::function<void(const std::string&)>& Hold() {
  static std::function<void(const std::string&)> hold;
  return hold;
}

Lacking& Lacks() {
  static Lacking lacking;
  return lacking;
}

CopyRoom RoomToCopy(uint64_t size) {
  // A fresh buffer of the largest size for every file was, with its mapping
  // and unmapping, much of a mending run's time.
  thread_local std::unique_ptr<char[]> room;
  thread_local size_t room_size = 0;
  const size_t wanted = static_cast<size_t>(std::clamp<uint64_t>(size, 1, kCopyChunk));
  if (wanted > room_size) {
    const size_t grown = std::min(std::max(wanted, 2 * room_size), kCopyChunk);
    room.reset();
    room_size = 0;
    room.reset(new char[grown]);
    room_size = grown;
  }
  return {room.get(), wanted};
}

}  // namespace internal

void ActAsLacking(Lacking lacking) { internal::Lacks() = lacking; }

void HoldBeforeReplacing(std::function<void(const std::string& name)> hold) { internal::Hold() = std::move(hold); }

namespace {

using Kind = Replaced::Kind;

// What opening and `checks` leave the file for, or kDone.
Replaced Checked(const Opened& opened, FileToReplace::Checks checks) {
  switch (opened.refused) {
    case Refusal::kNone:
      break;
    case Refusal::kSymbolicLink:
    case Refusal::kLinkToFolder:
    case Refusal::kLinkNotFollowed:
      return {Kind::kSymbolicLink, 0, 0, {}};
    case Refusal::kDevice:
    case Refusal::kFolder:
    case Refusal::kNotRegular:
      return {Kind::kNotRegular, 0, 0, {}};
  }
  if (!opened.ok()) return {Kind::kSystemError, opened.system_error, 0, {}};
  if (opened.through_link) return {Kind::kSymbolicLink, 0, 0, {}};
  // Another name of it would keep the old bytes, or take the new ones where
  // its owner did not mean them to go.
  if (opened.file->Links() > 1) return {Kind::kHardLinks, 0, opened.file->Links(), {}};
  if (checks == FileToReplace::Checks::kMend && opened.file->ReadOnly()) return {Kind::kReadOnly, 0, 0, {}};
  return {};
}

}  // namespace

bool Replaceable(const Opened& opened) {
  return Checked(opened, FileToReplace::Checks::kMend).kind == Kind::kDone && opened.file->Mine() &&
         opened.folder->Writable();
}

FileToReplace::FileToReplace(std::shared_ptr<const Folder> folder, std::string name) : source_(new Source) {
  source_->input.folder = std::move(folder);
  source_->input.name = name;
  source_->input.leaf = std::move(name);
}

FileToReplace::FileToReplace(Opened opened) : source_(new Source) {
  source_->opened = std::move(opened);
  source_->came_opened = true;
}

FileToReplace::~FileToReplace() = default;

Replaced FileToReplace::Open(Checks checks) {
  if (!source_->came_opened) source_->opened = files::Open(source_->input, Links::kRefuse);
  const Opened& opened = source_->opened;
  const Replaced checked = Checked(opened, checks);
  if (checked.kind != Kind::kDone) return checked;
  source_->stream = std::make_unique<Reader>(*opened.file);
  return internal::Begin(*source_);
}

Reader& FileToReplace::bytes() { return *source_->stream; }

bool FileToReplace::Start(size_t limit, std::string& bytes) {
  // Room for the file as it was opened and one byte more, grown only when it
  // has grown since: a buffer of the limit's size, filled for every file,
  // was most of a mending run's time.
  const File& file = *source_->opened.file;
  bytes.assign(static_cast<size_t>(std::min<uint64_t>(limit, file.Size() + 1)), '\0');
  size_t got = 0;
  while (got < limit) {
    if (got == bytes.size()) bytes.resize(std::min(limit, 2 * got));
    size_t n = 0;
    int error = 0;
    if (!source_->opened.file->ReadAt(got, bytes.data() + got, bytes.size() - got, n, error)) {
      bytes.resize(got);
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return true;
}

}  // namespace pemfields::files
