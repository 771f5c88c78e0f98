// Walking and replacing by descriptors: openat, fstatat and renameat on opened folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/internal.h"
#include "files/replace.h"

namespace pemfields::files {

using internal::HandleStream;
using internal::Hold;
using internal::kCopyChunk;
using internal::TempName;

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// --- Linux and other POSIX systems -------------------------------------------------

struct Folder::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::~Folder() = default;

std::shared_ptr<const Folder> Folder::Open(const std::string& path, int& system_error) {
  auto handle = std::make_unique<Handle>();
  handle->fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle->fd < 0) {
    system_error = errno;
    return nullptr;
  }
  return std::shared_ptr<const Folder>(new Folder(std::move(handle)));
}

std::shared_ptr<const Folder> Folder::OpenChild(const std::string& name, int& system_error) const {
  auto handle = std::make_unique<Handle>();
  handle->fd = ::openat(handle_->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle->fd < 0) {
    system_error = errno;
    // O_NOFOLLOW with O_DIRECTORY may say ENOTDIR for a link.
    struct stat info;
    if (::fstatat(handle_->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      system_error = ELOOP;
    }
    return nullptr;
  }
  return std::shared_ptr<const Folder>(new Folder(std::move(handle)));
}

bool Folder::List(std::vector<Entry>& entries, int& system_error) const {
  const int fd = ::dup(handle_->fd);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    system_error = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::rewinddir(dir);
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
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

struct FileToReplace::Source {
  int fd = -1;
  struct stat info {};
  std::unique_ptr<HandleStream> stream;
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Every extended attribute of `from` (ACLs among them, as system.posix_acl_*)
// set on `to`.
Replaced CopyAttributes(int from, int to) {
  Replaced result;
  ssize_t size = ::flistxattr(from, nullptr, 0);
  std::string names(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) size = ::flistxattr(from, names.data(), names.size());
  if (size < 0) {
    if (errno != ENOTSUP) result = {Replaced::Kind::kAttributeNotKept, errno, 0, {}};
    return result;
  }
  names.resize(static_cast<size_t>(size));
  std::string value;
  for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<size_t>(length));
      length = ::fgetxattr(from, name, value.data(), value.size());
    }
    if (length < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) != 0) {
      return {Replaced::Kind::kAttributeNotKept, errno, 0, name};
    }
  }
  return result;
}

}  // namespace

Replaced FileToReplace::Open() {
  using Kind = Replaced::Kind;
  source_ = std::make_unique<Source>();
  const int folder = folder_->handle_->fd;
  // Not a FIFO's writer to wait for, nor a terminal to take over.
  source_->fd = ::openat(folder, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source_->fd < 0) {
    const int failure = errno;
    struct stat info;
    if (failure == ELOOP ||
        (::fstatat(folder, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))) {
      return {Kind::kSymbolicLink, 0, 0, {}};
    }
    return {Kind::kSystemError, failure, 0, {}};
  }
  struct stat& info = source_->info;
  if (::fstat(source_->fd, &info) != 0) return {Kind::kSystemError, errno, 0, {}};
  if (!S_ISREG(info.st_mode)) return {Kind::kNotRegular, 0, 0, {}};
  if (info.st_nlink > 1) return {Kind::kHardLinks, 0, static_cast<uint64_t>(info.st_nlink), {}};
  if ((info.st_mode & S_IWUSR) == 0) return {Kind::kReadOnly, 0, 0, {}};
  ::fcntl(source_->fd, F_SETFL, ::fcntl(source_->fd, F_GETFL) & ~O_NONBLOCK);
  source_->stream = std::make_unique<HandleStream>(source_->fd);
  return {};
}

std::string FileToReplace::Start(size_t limit) {
  std::string bytes(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::pread(source_->fd, bytes.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Replaced FileToReplace::Replace(std::string_view head, uint64_t keep_from) {
  using Kind = Replaced::Kind;
  const int folder = folder_->handle_->fd;
  const struct stat& old = source_->info;
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempName(attempt);
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return {Kind::kNoTemporary, errno, 0, {}};
  Replaced result;
  const auto fail = [&](Replaced why) {
    if (result.kind == Kind::kDone) result = std::move(why);
  };
  const auto ok = [&] { return result.kind == Kind::kDone; };
  // Owner and group first: a change of owner clears the set-id bits, which
  // the mode then puts back; an ACL set before the mode agrees with it.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) fail({Kind::kOwnerNotKept, errno, 0, {}});
  if (ok()) fail(CopyAttributes(source_->fd, fd));
  if (ok() && ::fchmod(fd, old.st_mode & 07777) != 0) fail({Kind::kModeNotKept, errno, 0, {}});
  if (ok() && !WriteAll(fd, head.data(), head.size())) fail({Kind::kSystemError, errno, 0, {}});
  // The old bytes as a stream, a chunk at a time, from the very file read.
  std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
  for (auto at = static_cast<off_t>(keep_from); ok();) {
    const ssize_t got = ::pread(source_->fd, chunk.get(), kCopyChunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail({Kind::kSystemError, errno, 0, {}});
    if (got <= 0) break;
    if (!WriteAll(fd, chunk.get(), static_cast<size_t>(got))) fail({Kind::kSystemError, errno, 0, {}});
    at += got;
  }
  // Its new bytes reach the disk before its name moves.
  if (ok() && ::fsync(fd) != 0) fail({Kind::kSystemError, errno, 0, {}});
  if (::close(fd) != 0) fail({Kind::kSystemError, errno, 0, {}});
  if (ok() && Hold()) Hold()(name_);
  if (ok()) {
    struct stat now;
    if (::fstatat(folder, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, old)) {
      fail({Kind::kChanged, 0, 0, {}});
    }
  }
  if (ok() && ::renameat(folder, temp.c_str(), folder, name_.c_str()) != 0) fail({Kind::kSystemError, errno, 0, {}});
  if (!ok()) {
    ::unlinkat(folder, temp.c_str(), 0);
    return result;
  }
  ::fsync(folder);  // the rename itself on the disk; a failure here loses nothing
  return result;
}

FileToReplace::FileToReplace(std::shared_ptr<const Folder> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}
FileToReplace::~FileToReplace() = default;

std::istream& FileToReplace::bytes() {
  if (source_->stream->failed()) source_->stream->setstate(std::ios::badbit);
  return *source_->stream;
}

}  // namespace pemfields::files
