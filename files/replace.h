// Folders walked and files replaced through handles already opened, never through a link.
#ifndef PEMFIELDS_FILES_REPLACE_H_
#define PEMFIELDS_FILES_REPLACE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pemfields::files {

// Which file a name leads to, whatever the name: device and inode, or on
// Windows volume serial number and file index.
struct FileId {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileId& other) const { return device == other.device && file == other.file; }
};

// A folder opened once; its files and subfolders are reached by name from
// it, so nothing renamed or swapped above it (a folder turned into a link)
// can move a read or a write elsewhere. On Linux a descriptor (openat and
// friends); on Windows a handle held without delete sharing, so the folder
// cannot be renamed or replaced while it is open.
class Folder {
 public:
  struct Entry {
    std::string name;  // UTF-8
    bool is_folder;    // a folder, or a link to one
    bool is_link;      // a symbolic link (or other reparse point)
  };

  // The folder `path` (UTF-8) names, links in it followed as written; null
  // with `system_error` set (errno, or GetLastError() on Windows) when it
  // cannot be opened.
  static std::shared_ptr<const Folder> Open(const std::string& path, int& system_error);
  // Its subfolder `name`; a symbolic link there is refused (ELOOP, or
  // ERROR_CANT_RESOLVE_FILENAME on Windows).
  std::shared_ptr<const Folder> OpenChild(const std::string& name, int& system_error) const;
  // The folder that holds it, checked to be the one `expected` names (it
  // may have moved since): what a walk reopens after letting it go.
  std::shared_ptr<const Folder> OpenParent(const FileId& expected, int& system_error) const;
  // Which folder it is.
  FileId Id() const;
  // Its entries but "." and "..", in no order; false with `system_error` set.
  bool List(std::vector<Entry>& entries, int& system_error) const;

#ifndef _WIN32
  // The folder's descriptor, for the *at calls; it stays the folder's.
  int Descriptor() const;
#endif

  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  struct Handle;

 private:
  explicit Folder(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
  friend class FileToReplace;
};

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
  FileToReplace(std::shared_ptr<const Folder> folder, std::string name);
  ~FileToReplace();
  FileToReplace(const FileToReplace&) = delete;
  FileToReplace& operator=(const FileToReplace&) = delete;

  // What opening refuses besides links and what is not a regular file.
  enum class Checks {
    kMend,       // also a file with more than one name, and a read-only file
    kOverwrite,  // nothing more: the caller asked for the file to be replaced
  };
  // Opens the file for reading. Left: a symbolic link, not a regular file,
  // one open for writing elsewhere, and what `checks` names.
  Replaced Open(Checks checks = Checks::kMend);
  // Its bytes from the start, read as a stream; bad() after a read error.
  std::istream& bytes();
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
  std::shared_ptr<const Folder> folder_;
  std::string name_;
  std::unique_ptr<Source> source_;
};

// For tests: called with the file's name once its new bytes are complete,
// just before it takes the name (on Windows, just before the last check
// that the old file is unchanged), so a test can change it there. Empty by
// default.
void HoldBeforeReplacing(std::function<void(const std::string& name)> hold);

#ifdef _WIN32
// Writes all `size` bytes to the handle `file`; false with the last error
// set (ERROR_WRITE_FAULT for a write that took nothing) when it cannot.
bool WriteAll(void* file, const char* bytes, size_t size);
#else
// Writes all `size` bytes to `fd`, again after a signal; false with errno
// set (EIO for a write that took nothing) when it cannot.
bool WriteAll(int fd, const char* bytes, size_t size);
#endif

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_REPLACE_H_
