// Walking and replacing by descriptors: openat, fstatat and renameat on opened folders.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/internal.h"
#include "files/replace.h"

namespace pemfields::files {

using internal::HandleStream;
using internal::Hold;
using internal::kCopyChunk;
using internal::NameNewFile;
using internal::NewFile;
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
  FileId id;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::~Folder() = default;

int Folder::Descriptor() const { return handle_->fd; }

namespace {

// The folder `handle` holds, known by its identity; null with `system_error` set.
std::unique_ptr<Folder::Handle> Known(std::unique_ptr<Folder::Handle> handle, int& system_error) {
  struct stat info;
  if (::fstat(handle->fd, &info) != 0) {
    system_error = errno;
    return nullptr;
  }
  handle->id = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return handle;
}

}  // namespace

std::shared_ptr<const Folder> Folder::Open(const std::string& path, int& system_error) {
  auto handle = std::make_unique<Handle>();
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
  handle = Known(std::move(handle), system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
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
  bool leased = false;  // a read lease: the kernel tells of any opener for writing
  std::unique_ptr<HandleStream> stream;
  ~Source() {
    if (leased) ::fcntl(fd, F_SETLEASE, F_UNLCK);
    if (fd >= 0) ::close(fd);
  }
};

namespace {

using Kind = Replaced::Kind;

Replaced Failure(Kind kind, int system_error = 0, std::string attribute = {}) {
  return {kind, system_error, 0, std::move(attribute)};
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The same bytes as when it was read: size and modification time (a rename
// moves the change time, so it cannot tell after one).
bool SameBytes(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether an attribute list call failing with this code means the file system
// has no extended attributes at all.
bool NoAttributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The names of a file's extended attributes; false with errno set.
bool AttributeNames(int fd, std::vector<std::string>& names) {
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  std::string list(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) size = ::flistxattr(fd, list.data(), list.size());
  if (size < 0) return false;
  list.resize(static_cast<size_t>(size));
  for (size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) names.emplace_back(list.c_str() + at);
  return true;
}

// Makes the extended attributes of `to` those of `from`, exactly: an
// attribute `to` got on its own (an ACL from its folder's default) is
// removed, so nothing grants more than the old file did. ACLs are
// system.posix_acl_*, file capabilities security.capability.
Replaced CopyAttributes(int from, int to) {
  std::vector<std::string> old_names, new_names;
  if (!AttributeNames(from, old_names)) {
    if (NoAttributes(errno)) return {};
    return Failure(Kind::kAttributeNotKept, errno);
  }
  if (!AttributeNames(to, new_names)) {
    if (NoAttributes(errno) && old_names.empty()) return {};
    return Failure(Kind::kAttributeNotKept, errno, old_names.empty() ? std::string() : old_names.front());
  }
  for (const std::string& name : new_names) {
    if (std::find(old_names.begin(), old_names.end(), name) != old_names.end()) continue;
    if (::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      return Failure(Kind::kAttributeNotKept, errno, name);
    }
  }
  std::string value;
  for (const std::string& name : old_names) {
    ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<size_t>(length));
      length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    }
    if (length < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(length), 0) != 0) {
      return Failure(Kind::kAttributeNotKept, errno, name);
    }
  }
  return {};
}

#ifdef __linux__
// The file flags a new file can be given as the old one had them: no dump,
// no access times, synchronous writes, compression. Others are the file
// system's own (extents, inline data) or forbid the replacement itself.
constexpr unsigned long kCopiedFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOMP_FL;

bool NoFlags(int error) { return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL; }

Replaced CopyFlags(int from, int to) {
  int old_flags = 0;
  if (::ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0) {
    return NoFlags(errno) ? Replaced{} : Failure(Kind::kFlagsNotKept, errno);
  }
  int new_flags = 0;
  if (::ioctl(to, FS_IOC_GETFLAGS, &new_flags) != 0) {
    if (NoFlags(errno) && (static_cast<unsigned long>(old_flags) & kCopiedFlags) == 0) return {};
    return Failure(Kind::kFlagsNotKept, errno);
  }
  const unsigned long wanted =
      (static_cast<unsigned long>(new_flags) & ~kCopiedFlags) | (static_cast<unsigned long>(old_flags) & kCopiedFlags);
  if (wanted == static_cast<unsigned long>(new_flags)) return {};
  int set = static_cast<int>(wanted);
  if (::ioctl(to, FS_IOC_SETFLAGS, &set) != 0) return Failure(Kind::kFlagsNotKept, errno);
  return {};
}
#endif

// Copies `from` from `offset` to its end into `to` at `to_offset` on, where
// its data lies: holes stay holes. False with errno set.
bool CopyData(int from, off_t offset, int to, off_t to_offset, const std::function<bool()>& go_on) {
  std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
  const off_t shift = to_offset - offset;
  for (off_t at = offset;;) {
    size_t want = kCopyChunk;
#ifdef SEEK_DATA
    // Only the data: a read through a hole would fill it with zeros.
    const off_t data = ::lseek(from, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) return true;  // only a hole to the end
    if (data >= 0) {
      at = data;
      const off_t hole = ::lseek(from, at, SEEK_HOLE);
      if (hole > at) want = static_cast<size_t>(std::min<off_t>(hole - at, static_cast<off_t>(kCopyChunk)));
    }
#endif
    const ssize_t got = ::pread(from, chunk.get(), want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    const char* bytes = chunk.get();
    for (size_t left = static_cast<size_t>(got); left > 0;) {
      const ssize_t n = ::pwrite(to, bytes, left, at + shift);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return false;
      }
      bytes += n;
      at += n;
      left -= static_cast<size_t>(n);
    }
    if (!go_on()) return true;
  }
}

// Whether the read lease still stands: an opener for writing (or a
// truncation) begins to break it.
bool LeaseHolds(int fd) { return ::fcntl(fd, F_GETLEASE) == F_RDLCK; }

// A lease break is told by a signal, SIGIO unless set otherwise, whose
// default is to end the process; the lease itself is asked instead.
void IgnoreLeaseSignal() {
  static const bool once = [] {
    struct sigaction action {};
    if (::sigaction(SIGIO, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
      action.sa_handler = SIG_IGN;
      ::sigaction(SIGIO, &action, nullptr);
    }
    return true;
  }();
  (void)once;
}

}  // namespace

namespace internal {

int NewFile(int folder, std::string& temp) {
  temp.clear();
#ifdef O_TMPFILE
  const int nameless = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (nameless >= 0) return nameless;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
#endif
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempName(attempt);
    fd = ::openat(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

bool LinkNewFile(int fd, int folder, const std::string& name) {
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  // Linking by descriptor takes a capability; the process's own view of its
  // descriptors does not.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the nameless file `fd` a temporary name in `folder`.
bool NameNewFile(int fd, int folder, std::string& temp) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = TempName(attempt);
    if (LinkNewFile(fd, folder, temp)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace internal

namespace {}  // namespace

Replaced FileToReplace::Open(Checks checks) {
  source_ = std::make_unique<Source>();
  const int folder = folder_->handle_->fd;
  // Not a FIFO's writer to wait for, nor a terminal to take over.
  source_->fd = ::openat(folder, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source_->fd < 0) {
    const int failure = errno;
    struct stat info;
    if (failure == ELOOP ||
        (::fstatat(folder, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))) {
      return Failure(Kind::kSymbolicLink);
    }
    return Failure(Kind::kSystemError, failure);
  }
  struct stat& info = source_->info;
  if (::fstat(source_->fd, &info) != 0) return Failure(Kind::kSystemError, errno);
  if (!S_ISREG(info.st_mode)) return Failure(Kind::kNotRegular);
  if (checks == Checks::kMend) {
    if (info.st_nlink > 1) return {Kind::kHardLinks, 0, static_cast<uint64_t>(info.st_nlink), {}};
    if ((info.st_mode & S_IWUSR) == 0) return Failure(Kind::kReadOnly);
  }
  // A read lease is refused while another program holds the file open for
  // writing, and broken by the next one to open it so: no write is lost.
  IgnoreLeaseSignal();
  if (::fcntl(source_->fd, F_SETLEASE, F_RDLCK) == 0) {
    source_->leased = true;
  } else if (errno == EAGAIN) {
    return Failure(Kind::kOpenForWriting);
  }
  ::fcntl(source_->fd, F_SETFL, ::fcntl(source_->fd, F_GETFL) & ~O_NONBLOCK);
  source_->stream = std::make_unique<HandleStream>(source_->fd);
  return {};
}

bool FileToReplace::Start(size_t limit, std::string& bytes) {
  // Room for the file as it was opened and one byte more, grown only when it
  // has grown since: a buffer of the limit's size, filled for every file,
  // was most of a mending run's time.
  const auto opened_size = static_cast<size_t>(std::max<off_t>(source_->info.st_size, 0));
  bytes.assign(std::min(limit, opened_size + 1), '\0');
  size_t got = 0;
  bool failed = false;
  while (got < limit) {
    if (got == bytes.size()) bytes.resize(std::min(limit, 2 * got));
    const ssize_t n = ::pread(source_->fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    failed = n < 0;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return !failed;
}

Replaced FileToReplace::Replace(std::string_view head, uint64_t keep_from) {
  const int folder = folder_->handle_->fd;
  const struct stat& old = source_->info;
  const int source = source_->fd;
  const bool leased = source_->leased;
  std::string temp;
  int fd = NewFile(folder, temp);
  if (fd < 0) return Failure(Kind::kNoTemporary, errno);
  Replaced result;
  const auto fail = [&](Replaced why) {
    if (result.kind == Kind::kDone) result = std::move(why);
  };
  const auto ok = [&] { return result.kind == Kind::kDone; };
  // A program that opened the file for writing since it was read has begun
  // to break the lease: it is waiting to change it.
  const auto untouched = [&] {
    if (leased && !LeaseHolds(source)) fail(Failure(Kind::kChanged));
    return ok();
  };
  // The bytes first: the kernel clears set-id bits and capabilities on a
  // write, so what the file is comes after them.
  if (!WriteAll(fd, head.data(), head.size())) fail(Failure(Kind::kSystemError, errno));
  if (ok() && static_cast<uint64_t>(old.st_size) > keep_from) {
    const auto end = static_cast<off_t>(head.size() + (static_cast<uint64_t>(old.st_size) - keep_from));
    if (!CopyData(source, static_cast<off_t>(keep_from), fd, static_cast<off_t>(head.size()), untouched) ||
        ::ftruncate(fd, end) != 0) {
      fail(Failure(Kind::kSystemError, errno));
    }
  }
  // Its new bytes reach the disk before its name moves.
  if (ok() && ::fsync(fd) != 0) fail(Failure(Kind::kSystemError, errno));
  // Owner and group, then the attributes (the ACL among them), then the mode,
  // which a change of owner or ACL may clear set-id bits from.
  if (ok() && ::fchown(fd, old.st_uid, old.st_gid) != 0) fail(Failure(Kind::kOwnerNotKept, errno));
  if (ok()) fail(CopyAttributes(source, fd));
  if (ok() && ::fchmod(fd, old.st_mode & 07777) != 0) fail(Failure(Kind::kModeNotKept, errno));
  if (ok()) {
    struct stat now;
    if (::fstat(fd, &now) != 0 || (now.st_mode & 07777) != (old.st_mode & 07777)) {
      fail(Failure(Kind::kModeNotKept, EPERM));
    }
  }
#ifdef __linux__
  if (ok()) fail(CopyFlags(source, fd));
#endif
  if (ok() && temp.empty() && !NameNewFile(fd, folder, temp)) fail(Failure(Kind::kNoTemporary, errno));
  if (::close(fd) != 0) fail(Failure(Kind::kSystemError, errno));
  if (ok() && untouched()) {
    struct stat now;
    if (::fstatat(folder, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, old)) {
      fail(Failure(Kind::kChanged));
    }
  }
  if (ok() && Hold()) Hold()(name_);
  // Swapped rather than renamed over: the old file stays whole under the
  // temporary name until nothing wrote to it on the way, and goes back if
  // anything did.
  bool swapped = false;
#ifdef RENAME_EXCHANGE
  if (ok()) {
    if (::renameat2(folder, temp.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) == 0) {
      swapped = true;
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      fail(errno == ENOENT ? Failure(Kind::kChanged) : Failure(Kind::kSystemError, errno));
    }
  }
  if (swapped) {
    // What went to the temporary name must be the file read: another file
    // renamed there since the last check goes back, as does a changed one.
    struct stat now, swapped_out;
    const bool same_file = ::fstatat(folder, temp.c_str(), &swapped_out, AT_SYMLINK_NOFOLLOW) == 0 &&
                           swapped_out.st_dev == old.st_dev && swapped_out.st_ino == old.st_ino;
    if (!same_file || !untouched() || ::fstat(source, &now) != 0 || !SameBytes(now, old)) {
      fail(Failure(Kind::kChanged));
      // Back as it was: the file with the change under its name.
      if (::renameat2(folder, temp.c_str(), folder, name_.c_str(), RENAME_EXCHANGE) != 0) {
        result = Failure(Kind::kSystemError, errno);
        return result;  // both stay: the new file under its name, the old one under `temp`
      }
    }
  }
#endif
  if (ok() && !swapped && ::renameat(folder, temp.c_str(), folder, name_.c_str()) != 0) {
    fail(Failure(Kind::kSystemError, errno));
  }
  if (!temp.empty() && (swapped || !ok())) ::unlinkat(folder, temp.c_str(), 0);
  if (ok()) ::fsync(folder);  // the rename itself on the disk; a failure here loses nothing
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
