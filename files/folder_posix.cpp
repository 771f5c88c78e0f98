// Folders by descriptor on POSIX systems: openat and fstatat on opened folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/folder.h"
#include "files/posix.h"

namespace pemfields::files {

// The only constructor is private, so every Folder in this file comes from Open, OpenParent or
// OpenChild, each after Known has filled in the handle's identity.
Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::~Folder() = default;

// The descriptor belongs to the handle, so a caller using it for the *at calls must not close it.
int Folder::Descriptor() const { return handle_->fd; }

namespace {

// Device and inode are widened to 64 bits so they compare the same way as the Windows volume
// serial and file index.
FileId IdOfInfo(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The folder `handle` holds, known by its identity; null with `system_error` set.
std::unique_ptr<Folder::Handle> Known(std::unique_ptr<Folder::Handle> handle, int& system_error) {
  // The identity comes from fstat on the descriptor just opened, so it names what was opened
  // rather than whatever a path names later.
  struct stat info;
  if (::fstat(handle->fd, &info) != 0) {
    system_error = errno;
    return nullptr;
  }
  handle->id = IdOfInfo(info);
  return handle;
}

}  // namespace

std::shared_ptr<const Folder> Folder::Open(const std::string& path, int& system_error) {
  auto handle = std::make_unique<Handle>();
  // O_DIRECTORY makes a non-folder fail with ENOTDIR, and O_CLOEXEC keeps the descriptor out of
  // child processes.
  handle->fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle->fd < 0) {
    system_error = errno;
    return nullptr;
  }
  handle = Known(std::move(handle), system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

std::shared_ptr<const Folder> Folder::OpenParent(const FileId& expected, int& system_error) const {
  auto handle = std::make_unique<Handle>();
  // ".." is taken relative to the held descriptor, so it reaches the folder's present parent
  // wherever the folder has moved; the identity check below decides whether that parent is still
  // the expected one.
  handle->fd = ::openat(handle_->fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle->fd < 0) {
    system_error = errno;
    return nullptr;
  }
  handle = Known(std::move(handle), system_error);
  if (handle && !(handle->id == expected)) {
    system_error = ENOENT;  // moved elsewhere while the walk was below it
    return nullptr;
  }
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

FileId Folder::Id() const { return handle_->id; }

bool Folder::Writable() const { return ::faccessat(handle_->fd, ".", W_OK | X_OK, AT_EACCESS) == 0; }

std::shared_ptr<const Folder> Folder::OpenChild(const std::string& name, int& system_error) const {
  auto handle = std::make_unique<Handle>();
  // O_NOFOLLOW refuses a symbolic link in the name itself, because `name` is a single entry of
  // this folder.
  handle->fd = ::openat(handle_->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle->fd < 0) {
    system_error = errno;
    // O_NOFOLLOW with O_DIRECTORY may say ENOTDIR for a link.
    struct stat info;
    // The error from openat is saved first, so fstatat cannot overwrite it; it is replaced by
    // ELOOP only when the entry is shown to be a link.
    if (::fstatat(handle_->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      system_error = ELOOP;
    }
    return nullptr;
  }
  handle = Known(std::move(handle), system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

std::shared_ptr<const Folder> Folder::MakeChild(const std::string& name, int& system_error) const {
  // EEXIST is passed over so an existing folder is simply opened; OpenChild then refuses a file or
  // link that stands there.
  if (::mkdirat(handle_->fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
    system_error = errno;
    return nullptr;
  }
  return OpenChild(name, system_error);
}

bool Folder::List(std::vector<Entry>& entries, int& system_error) const {
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
  // listed and the folder's own descriptor stays open; rewinddir is needed because the duplicate
  // shares the file offset a previous listing may have moved.
  const int fd = ::dup(handle_->fd);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    system_error = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::rewinddir(dir);
  // readdir returns null both at the end and on failure, so errno is cleared before each call to
  // tell the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    // The first check does not follow links and the second does: a link to a folder sets both
    // flags, and a dangling link sets only is_link.
    const bool link = ::fstatat(handle_->fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    const bool folder = ::fstatat(handle_->fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    entries.push_back({name, folder, link});
    errno = 0;
  }
  const int failure = errno;
  ::closedir(dir);
  system_error = failure;
  return failure == 0;
}

std::optional<FileId> IdOf(const std::string& path) {
  struct stat info;
  // stat follows links, so the identity is that of the target.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdOfInfo(info);
}

std::optional<FileId> StandardInputId() {
  struct stat info;
  // Only a regular file yields an identity; a pipe or terminal on standard input yields none.
  if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return IdOfInfo(info);
}

std::string SystemReason(int system_error) { return std::strerror(system_error); }

bool NoSpaceLeft(int system_error) { return system_error == ENOSPC || system_error == EDQUOT; }

}  // namespace pemfields::files
