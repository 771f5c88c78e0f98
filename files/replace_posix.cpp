// Replacing on POSIX systems: a new file made whole beside the old one, then swapped with it by name.
#include <fcntl.h>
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

#include "files/posix.h"
#include "files/replace.h"
#include "files/replace_source.h"
#include "files/temp_name.h"

namespace pemfields::files {

using internal::Hold;
using internal::kCopyChunk;

namespace posix {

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

int NewFile(int folder, mode_t mode, std::string& temp) {
  temp.clear();
#ifdef O_TMPFILE
  const int nameless = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (nameless >= 0) return nameless;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return -1;
#endif
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempName();
    fd = ::openat(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempName();
    if (LinkNewFile(fd, folder, temp)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}


}  // namespace posix

FileToReplace::Source::~Source() {
  if (leased) ::fcntl(opened.file->handle().fd, F_SETLEASE, F_UNLCK);
}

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

}  // namespace

namespace internal {

Replaced Begin(FileToReplace::Source& source) {
  const int fd = source.opened.file->handle().fd;
  // A read lease is refused while another program holds the file open for
  // writing, and broken by the next one to open it so: no write is lost.
  // Only EINVAL says the file system has none; refused for want of the
  // right (root without the lease capability), a writer would go unseen.
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    source.leased = true;
  } else if (errno == EAGAIN) {
    return Failure(Kind::kOpenForWriting);
  } else if (errno != EINVAL) {
    return Failure(Kind::kNoLease, errno);
  }
  return {};
}

}  // namespace internal

Replaced FileToReplace::Replace(std::string_view head, uint64_t keep_from) {
  const int folder = source_->opened.folder->Descriptor();
  const std::string& name = source_->opened.leaf;
  const struct stat& old = source_->opened.file->handle().info;
  const int source = source_->opened.file->handle().fd;
  const bool leased = source_->leased;
  std::string temp;
  int fd = posix::NewFile(folder, 0600, temp);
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
  if (!posix::WriteAll(fd, head.data(), head.size())) fail(Failure(Kind::kSystemError, errno));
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
  if (ok() && temp.empty() && !posix::NameNewFile(fd, folder, temp)) fail(Failure(Kind::kNoTemporary, errno));
  if (::close(fd) != 0) fail(Failure(Kind::kSystemError, errno));
  if (ok() && untouched()) {
    struct stat now;
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, old)) {
      fail(Failure(Kind::kChanged));
    }
  }
  if (ok() && Hold()) Hold()(name);
  // Swapped rather than renamed over: the old file stays whole under the
  // temporary name until nothing wrote to it on the way, and goes back if
  // anything did.
  bool swapped = false;
#ifdef RENAME_EXCHANGE
  if (ok()) {
    if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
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
      if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
        result = Failure(Kind::kSystemError, errno);
        return result;  // both stay: the new file under its name, the old one under `temp`
      }
    }
  }
#endif
  if (ok() && !swapped && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    fail(Failure(Kind::kSystemError, errno));
  }
  if (!temp.empty() && (swapped || !ok())) ::unlinkat(folder, temp.c_str(), 0);
  if (ok()) ::fsync(folder);  // the rename itself on the disk; a failure here loses nothing
  return result;
}

}  // namespace pemfields::files
