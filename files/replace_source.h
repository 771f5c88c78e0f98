// What the replace files of this folder share: the file being replaced, as it was opened and read.
#ifndef PEMFIELDS_FILES_REPLACE_SOURCE_H_
#define PEMFIELDS_FILES_REPLACE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "files/open.h"
#include "files/read.h"
#include "files/replace.h"

namespace pemfields::files {

struct FileToReplace::Source {
  Input input;  // what Open opens, when it did not come opened
  bool came_opened = false;
  Opened opened;
  std::unique_ptr<Reader> stream;
  bool leased = false;        // a read lease: the kernel tells of any opener for writing
  uint64_t changed_time = 0;  // where there is no lease, the change time when opened
  ~Source();
};

namespace internal {

// How much of the old bytes is copied at a time, at most.
inline constexpr size_t kCopyChunk = size_t{1} << 20;

// Room to copy `size` old bytes through: as many as there are, up to
// kCopyChunk, in a buffer this thread keeps for its next file and grows
// only when one needs more. Not filled: the copy reads into it.
struct CopyRoom {
  char* bytes;
  size_t size;
};
CopyRoom RoomToCopy(uint64_t size);

// What ActAsLacking set.
Lacking& Lacks();

// What HoldBeforeReplacing set.
std::function<void(const std::string&)>& Hold();

// What the platform does once the file is opened and checked: a lease, or
// what it was when read. Left, or a failure, when it cannot be replaced.
Replaced Begin(FileToReplace::Source& source);

}  // namespace internal

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_REPLACE_SOURCE_H_
