// One way in: every input (a walked entry, a name given, standard input) opened once, here.
#ifndef PEMFIELDS_FILES_OPEN_H_
#define PEMFIELDS_FILES_OPEN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/folder.h"

namespace pemfields::files {

// Why an input is not read.
enum class Refusal {
  kNone,
  kDevice,           // NUL, CON and their kind on Windows
  kFolder,           // a folder where a file was looked for
  kNotRegular,       // a FIFO, a device, a socket
  kLinkToFolder,     // a folder argument that is a symbolic link, when links are not followed
  kLinkNotFollowed,  // a symbolic link to a folder found in a walk, when links are not followed
  kSymbolicLink,     // a symbolic link to a file, when links are not followed
};

// One thing to read: a file by its name (UTF-8), or standard input ("-"),
// whose bytes are read once and kept.
struct Input {
  std::string name;
  bool from_stdin = false;
  std::string bytes;  // standard input's bytes
  Refusal refused = Refusal::kNone;
  // The folder a walk found it in, opened, and its name there: what it is
  // opened (and replaced) through. Null for a name given, which is opened
  // from the folder its name leads to.
  std::shared_ptr<const Folder> folder;
  std::string leaf;
  // Its name below the folder argument a walk found it in ("a/server.pem"
  // for "certificates/a/server.pem"); empty for a name given.
  std::string relative;
};

// A regular file opened for reading, read from where it stands.
class File {
 public:
  // Up to `size` bytes; 0 at the end; false with `system_error` set when the
  // read fails.
  bool Read(char* bytes, size_t size, size_t& got, int& system_error);
  // Up to `size` bytes from `offset`, the place reads stand at untouched;
  // false with `system_error` set.
  bool ReadAt(uint64_t offset, char* bytes, size_t size, size_t& got, int& system_error);
  // Back to the start; false with `system_error` set.
  bool Rewind(int& system_error);
  FileId Id() const;
  // Its size when it was opened.
  uint64_t Size() const;
  // Its names (hard links).
  uint64_t Links() const;
  // Whether its owner may not write it (no owner write permission, or the
  // read-only attribute).
  bool ReadOnly() const;
  // Whether this process may make a new file its owner's and take a lease
  // on it: its owner's, or one with the capabilities for both (root, unless
  // they were taken from it).
  bool Mine() const;

  // What the platform holds it by, for the platform files of this folder.
  struct Handle;
  Handle& handle() { return *handle_; }
  explicit File(std::unique_ptr<Handle> handle);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

 private:
  std::unique_ptr<Handle> handle_;
};

// An input once opened: the file, or why not.
struct Opened {
  std::unique_ptr<File> file;  // a regular file, open for reading
  Refusal refused = Refusal::kNone;
  int system_error = 0;  // errno, or GetLastError() on Windows
  // Where it was opened: its folder and its name there.
  std::shared_ptr<const Folder> folder;
  std::string leaf;
  bool through_link = false;  // its name was a symbolic link, followed as asked
  bool ok() const { return file != nullptr; }
};

// Whether a symbolic link in the input's own place is followed.
enum class Links { kFollow, kRefuse };

// Opens `input` (not standard input, whose bytes the caller reads) once,
// from its folder: never waiting for a FIFO's writer, a lease's holder or a
// device, never taking a terminal; what it is (a regular file, a folder, a
// FIFO, a device, a link) is decided from what was opened. A link in its
// place is refused unless `links` says to follow it.
Opened Open(const Input& input, Links links);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_OPEN_H_
