// Folders opened once and reached through, which file a name is, and the system's words for its codes.
#ifndef PEMFIELDS_FILES_FOLDER_H_
#define PEMFIELDS_FILES_FOLDER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
// can move a read or a write elsewhere. On POSIX systems a descriptor
// (openat and friends); on Windows a handle held without delete sharing, so
// the folder cannot be renamed or replaced while it is open.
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
  // The folder that holds the file `path` names, and in `leaf` its name
  // there: "a/b.pem" is "b.pem" in "a", "b.pem" is "b.pem" in ".".
  static std::shared_ptr<const Folder> OpenHolding(const std::string& path, std::string& leaf, int& system_error);
  // Its subfolder `name`; a symbolic link there is refused (ELOOP, or
  // ERROR_CANT_RESOLVE_FILENAME on Windows).
  std::shared_ptr<const Folder> OpenChild(const std::string& name, int& system_error) const;
  // Its subfolder `name`, made first when nothing stands there; refused as
  // OpenChild refuses it when something else does, a symbolic link included.
  std::shared_ptr<const Folder> MakeChild(const std::string& name, int& system_error) const;
  // The folder that holds it, checked to be the one `expected` names (it
  // may have moved since): what a walk reopens after letting it go.
  std::shared_ptr<const Folder> OpenParent(const FileId& expected, int& system_error) const;
  // Which folder it is.
  FileId Id() const;
  // Its entries but "." and "..", in no order; false with `system_error` set.
  bool List(std::vector<Entry>& entries, int& system_error) const;
  // Whether this process may make and rename files in it.
  bool Writable() const;
  // The folder's descriptor on POSIX systems, for the *at calls; it stays the folder's.
  int Descriptor() const;

  // What the platform holds it by, for the platform files of this folder.
  struct Handle;
  const Handle& handle() const { return *handle_; }

  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

 private:
  explicit Folder(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// The file `path` (UTF-8) leads to, links followed, found without opening
// it; none when it cannot be reached.
std::optional<FileId> IdOf(const std::string& path);

// The file standard input reads from, when it is one.
std::optional<FileId> StandardInputId();

// The system's words for a code the files part gives (errno, or
// GetLastError() on Windows).
std::string SystemReason(int system_error);

// Whether a code the files part gives says the disk, or the user's share of it, is full.
bool NoSpaceLeft(int system_error);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_FOLDER_H_
