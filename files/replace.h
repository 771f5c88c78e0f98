// Replacing a regular file as a whole, through the handle it was opened and read by.
#ifndef PEMFIELDS_FILES_REPLACE_H_
#define PEMFIELDS_FILES_REPLACE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "files/folder.h"
#include "files/open.h"
#include "files/read.h"

namespace pemfields::files {

// What became of opening or replacing a file.
struct Replaced {
  enum class Kind {
    kDone,
    // The file is left as it is:
    kSymbolicLink,
    kNotRegular,
    kHardLinks,         // `links` names
    kReadOnly,          // no owner write permission, or the read-only attribute
    kOwnerNotKept,      // `system_error` says why
    kAttributeNotKept,  // `attribute`, `system_error`
    kModeNotKept,       // `system_error`
    kChanged,           // changed between reading and replacing
    kOpenForWriting,    // another program holds it open for writing, or opened it so while it was replaced
    kFlagsNotKept,      // its file flags (no dump, no access times...) cannot be set: `system_error`
    kNoLease,           // no read lease may be taken (`system_error`): a writer could not be told of
    kNoExchange,        // the file system cannot swap two names, so a replacement could not be undone
    kHolesNotKept,      // sparse, on a file system that does not say where its holes are: a copy would fill them
    // It could not be read or written (`system_error`):
    kSystemError,
    kNoTemporary,
  } kind = Kind::kDone;
  int system_error = 0;  // errno, or GetLastError() on Windows
  uint64_t links = 0;
  std::string attribute;
  // Whether the file is left for a reason of its own rather than a failure.
  bool left() const { return kind != Kind::kDone && kind < Kind::kSystemError; }
};

// One regular file in an opened folder, read and then replaced as a whole.
// The new file is written first (holes in the old bytes stay holes), then
// given the old one's owner, group, extended attributes exactly (ACLs and
// capabilities among them: an ACL the folder's default gave it is removed),
// mode with set-id bits, and file flags; what cannot be carried over leaves
// the file as it was. On Linux it has no name until it is whole (O_TMPFILE),
// then takes a temporary one and is swapped with the old file, which goes
// back if anything wrote to it on the way: a read lease tells of any opener
// for writing; where there is none, the size and time are compared. On
// Windows the system's replace call keeps attributes, ACL and streams.
class FileToReplace {
 public:
  // The file `name` in `folder`, opened by Open.
  FileToReplace(std::shared_ptr<const Folder> folder, std::string name);
  // A file files::Open opened already (links refused).
  explicit FileToReplace(Opened opened);
  ~FileToReplace();
  FileToReplace(const FileToReplace&) = delete;
  FileToReplace& operator=(const FileToReplace&) = delete;

  // What opening refuses besides links and what is not a regular file.
  enum class Checks {
    kMend,       // also a read-only file
    kOverwrite,  // nothing more: the caller asked for the file to be replaced
  };
  // Opens the file for reading unless it came opened, and checks it. Left:
  // a symbolic link, not a regular file, a file with more than one name, one
  // open for writing elsewhere, and what `checks` names.
  Replaced Open(Checks checks = Checks::kMend);
  // Its bytes from the start, read as a stream; bad() from a read error on.
  Reader& bytes();
  // Up to `limit` of its first bytes, wherever the stream stands; false
  // after a read error, which is not an end of file.
  bool Start(size_t limit, std::string& bytes);
  // Makes the file `head` followed by its old bytes from `keep_from` on,
  // copied as a stream. Left when what the file is (owner, group, mode,
  // ACLs, extended attributes) cannot be kept, or when it changed since it
  // was opened; the file is then as it was.
  Replaced Replace(std::string_view head, uint64_t keep_from);

  struct Source;

 private:
  std::unique_ptr<Source> source_;
};

// Whether mending would go ahead with the file `opened` holds, as far as
// can be told without a lease: a regular file of one name, reached by no
// link, its owner's to write, this user's to give an owner, in a folder this
// process may write.
bool Replaceable(const Opened& opened);

// For tests: what the file system is taken to lack, as if the calls for it
// failed there.
struct Lacking {
  bool nameless_files = false;  // unnamed temporary files (O_TMPFILE)
  bool exchange = false;        // the exchanging rename (RENAME_EXCHANGE)
  bool holes = false;           // telling where holes are (SEEK_DATA, SEEK_HOLE)
};
void ActAsLacking(Lacking lacking);

// For tests: called with the file's name once its new bytes are complete,
// just before it takes the name (on Windows, just before the last check
// that the old file is unchanged), so a test can change it there. Empty by
// default.
void HoldBeforeReplacing(std::function<void(const std::string& name)> hold);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_REPLACE_H_
