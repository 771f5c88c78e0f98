// What the POSIX files of this folder share: how folders and files are held, new files made and named.
#ifndef PEMFIELDS_FILES_POSIX_H_
#define PEMFIELDS_FILES_POSIX_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "files/folder.h"
#include "files/open.h"

namespace pemfields::files {

struct Folder::Handle {
  int fd = -1;
  FileId id;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

struct File::Handle {
  int fd = -1;
  struct stat info {};  // as opened
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

namespace posix {

// Writes all `size` bytes to `fd`, again after a signal; false with errno
// set (EIO for a write that took nothing) when it cannot.
bool WriteAll(int fd, const char* bytes, size_t size);

// A new file for the folder `folder`, of mode `mode` as the system gives it
// (the process's mask, a folder's default ACL): nameless where the system
// allows, so that a run killed before it is whole leaves nothing; else under
// a temporary name, which `temp` then holds (empty for a nameless one).
int NewFile(int folder, mode_t mode, std::string& temp);
// Swaps the names `a` and `b` in `folder`; false with errno set (EINVAL or
// ENOSYS where the system cannot).
bool Exchange(int folder, const std::string& a, const std::string& b);
// Gives the nameless file `fd` the name `name` in `folder`; never replaces.
bool LinkNewFile(int fd, int folder, const std::string& name);
// Gives the nameless file `fd` a temporary name in `folder`, held in `temp`.
bool NameNewFile(int fd, int folder, std::string& temp);

}  // namespace posix

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_POSIX_H_
