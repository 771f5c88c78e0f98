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
  const int nameless =
      internal::Lacks().nameless_files ? -1 : ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (nameless >= 0) return nameless;
  if (internal::Lacks().nameless_files) errno = EOPNOTSUPP;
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

bool Exchange(int folder, const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  if (!internal::Lacks().exchange) return ::renameat2(folder, a.c_str(), folder, b.c_str(), RENAME_EXCHANGE) == 0;
  errno = EINVAL;
#else
  (void)folder;
  (void)a;
  (void)b;
  errno = ENOSYS;
#endif
  return false;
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

// What a file is besides its bytes, as far as a replacement carries it
// over: owner, group, mode with set-id bits, extended attributes (ACLs and
// capabilities among them), file flags and project.
struct Kept {
  struct stat info {};
  std::vector<std::pair<std::string, std::string>> attributes;  // sorted by name
  unsigned long flags = 0;                                      // as FS_IOC_GETFLAGS gives them
  uint32_t project = 0;
  bool operator==(const Kept& other) const {
    return info.st_uid == other.info.st_uid && info.st_gid == other.info.st_gid &&
           (info.st_mode & 07777) == (other.info.st_mode & 07777) && attributes == other.attributes &&
           flags == other.flags && project == other.project;
  }
};

#ifdef __linux__
// The file flags a new file can be given as the old one had them (chattr's
// letters s u c S j d t A C m x). Others are the file system's own (extents,
// inline data, encryption) or, as i and a do, forbid the replacement itself.
constexpr unsigned long kSettableFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_JOURNAL_DATA_FL |
                                         FS_NODUMP_FL | FS_NOTAIL_FL | FS_NOATIME_FL | FS_NOCOW_FL | FS_NOCOMP_FL |
                                         0x02000000 /* FS_DAX_FL */;
constexpr unsigned long kForbiddingFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;
#endif

// Whether a call failing with this code means the file system keeps no such thing.
bool NoneHere(int error) { return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL; }

// What the file `fd` is; left with the reason when it cannot be told.
Replaced ReadKept(int fd, Kept& kept) {
  if (::fstat(fd, &kept.info) != 0) return Failure(Kind::kSystemError, errno);
  std::vector<std::string> names;
  if (!AttributeNames(fd, names)) {
    if (!NoneHere(errno)) return Failure(Kind::kAttributeNotKept, errno);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string value;
    ssize_t length = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<size_t>(length));
      length = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    }
    if (length < 0) return Failure(Kind::kAttributeNotKept, errno, name);
    value.resize(static_cast<size_t>(length));
    kept.attributes.emplace_back(name, std::move(value));
  }
#ifdef __linux__
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    kept.flags = static_cast<unsigned int>(flags);
  } else if (!NoneHere(errno)) {
    return Failure(Kind::kFlagsNotKept, errno);
  }
  struct fsxattr extra {};
  if (::ioctl(fd, FS_IOC_FSGETXATTR, &extra) == 0) {
    kept.project = extra.fsx_projid;
  } else if (!NoneHere(errno)) {
    return Failure(Kind::kFlagsNotKept, errno);
  }
#endif
  return {};
}

// Makes the extended attributes of `to` those `old` had, exactly: an
// attribute `to` got on its own (an ACL from its folder's default) is
// removed, so nothing grants more than the old file did. ACLs are
// system.posix_acl_*, file capabilities security.capability.
Replaced CopyAttributes(const Kept& old, int to) {
  std::vector<std::string> new_names;
  if (!AttributeNames(to, new_names)) {
    if (NoneHere(errno) && old.attributes.empty()) return {};
    return Failure(Kind::kAttributeNotKept, errno,
                   old.attributes.empty() ? std::string() : old.attributes.front().first);
  }
  for (const std::string& name : new_names) {
    const bool had = std::any_of(old.attributes.begin(), old.attributes.end(),
                                 [&](const auto& attribute) { return attribute.first == name; });
    if (!had && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      return Failure(Kind::kAttributeNotKept, errno, name);
    }
  }
  for (const auto& [name, value] : old.attributes) {
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      return Failure(Kind::kAttributeNotKept, errno, name);
    }
  }
  return {};
}

// Gives `to` the settable flags and the project `old` had: before its bytes,
// since some (no copy on write, compression) only take on an empty file.
Replaced CopyFlags(const Kept& old, int to) {
#ifdef __linux__
  int flags = 0;
  if (::ioctl(to, FS_IOC_GETFLAGS, &flags) != 0) {
    if (NoneHere(errno) && (old.flags & kSettableFlags) == 0) return {};
    return Failure(Kind::kFlagsNotKept, errno);
  }
  const unsigned long now = static_cast<unsigned int>(flags);
  const unsigned long wanted = (now & ~kSettableFlags) | (old.flags & kSettableFlags);
  int set = static_cast<int>(wanted);
  if (wanted != now && ::ioctl(to, FS_IOC_SETFLAGS, &set) != 0) return Failure(Kind::kFlagsNotKept, errno);
  struct fsxattr extra {};
  if (::ioctl(to, FS_IOC_FSGETXATTR, &extra) != 0) {
    if (NoneHere(errno) && old.project == 0) return {};
    return Failure(Kind::kFlagsNotKept, errno);
  }
  if (extra.fsx_projid != old.project) {
    extra.fsx_projid = old.project;
    if (::ioctl(to, FS_IOC_FSSETXATTR, &extra) != 0) return Failure(Kind::kFlagsNotKept, errno);
  }
#else
  (void)old;
  (void)to;
#endif
  return {};
}

// Whether the new file `fd` is now what `old` was, as far as it was carried
// over; a flag or project the system took back leaves the file.
Replaced CheckKept(const Kept& old, int fd) {
  Kept now;
  const Replaced read = ReadKept(fd, now);
  if (read.kind != Kind::kDone) return read;
  if ((now.info.st_mode & 07777) != (old.info.st_mode & 07777)) return Failure(Kind::kModeNotKept, EPERM);
#ifdef __linux__
  if ((now.flags & kSettableFlags) != (old.flags & kSettableFlags) || now.project != old.project) {
    return Failure(Kind::kFlagsNotKept, EOPNOTSUPP);
  }
#endif
  return {};
}

// Where the file `fd` next has data (or a hole) from `at` on, as SEEK_DATA
// (SEEK_HOLE) finds it; -1 with errno set, EINVAL where it cannot be told.
off_t Seek(int fd, off_t at, bool hole) {
#ifdef SEEK_DATA
  if (!internal::Lacks().holes) return ::lseek(fd, at, hole ? SEEK_HOLE : SEEK_DATA);
#else
  (void)fd;
  (void)at;
  (void)hole;
#endif
  errno = EINVAL;
  return -1;
}

// Whether the file has holes its file system does not report: a whole
// block or more of its size is not on the disk, yet no hole is found in it
// (a file system without SEEK_HOLE takes the whole file for data). A copy
// would fill them; on a memory file system that is memory never given back.
bool HolesUnseen(int fd, const struct stat& info) {
  if (info.st_blocks * 512 + info.st_blksize > info.st_size) return false;
  const off_t hole = Seek(fd, 0, true);
  return hole < 0 || hole >= info.st_size;
}

// Copies `from` from `offset` to its end into `to` at `to_offset` on, where
// its data lies: holes stay holes. False with errno set.
bool CopyData(int from, off_t offset, off_t size, int to, off_t to_offset, const std::function<bool()>& go_on) {
  const internal::CopyRoom chunk = internal::RoomToCopy(static_cast<uint64_t>(size - offset));
  const off_t shift = to_offset - offset;
  for (off_t at = offset;;) {
    size_t want = chunk.size;
    // Only the data: a read through a hole would fill it with zeros.
    const off_t data = Seek(from, at, false);
    if (data < 0 && errno == ENXIO) return true;  // only a hole to the end
    if (data >= 0) {
      at = data;
      const off_t hole = Seek(from, at, true);
      if (hole > at) want = static_cast<size_t>(std::min<off_t>(hole - at, static_cast<off_t>(chunk.size)));
    }
    const ssize_t got = ::pread(from, chunk.bytes, want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    const char* bytes = chunk.bytes;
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
  // What the file is, read once: what the new file is given, and what the
  // old one must still be when they are swapped.
  Kept kept;
  Replaced result = ReadKept(source, kept);
  if (result.kind != Kind::kDone) return result;
#ifdef __linux__
  if ((kept.flags & kForbiddingFlags) != 0) return Failure(Kind::kFlagsNotKept, EPERM);
#endif
  if (HolesUnseen(source, old)) return Failure(Kind::kHolesNotKept);
  std::string temp;
  const int fd = posix::NewFile(folder, 0600, temp);
  if (fd < 0) return Failure(Kind::kNoTemporary, errno);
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
  fail(CopyFlags(kept, fd));
  // The bytes next: the kernel clears set-id bits and capabilities on a
  // write, so what the file is comes after them.
  if (ok() && !posix::WriteAll(fd, head.data(), head.size())) fail(Failure(Kind::kSystemError, errno));
  if (ok() && static_cast<uint64_t>(old.st_size) > keep_from) {
    const auto end = static_cast<off_t>(head.size() + (static_cast<uint64_t>(old.st_size) - keep_from));
    if (!CopyData(source, static_cast<off_t>(keep_from), old.st_size, fd, static_cast<off_t>(head.size()), untouched) ||
        ::ftruncate(fd, end) != 0) {
      fail(Failure(Kind::kSystemError, errno));
    }
  }
  // Its new bytes reach the disk before its name moves.
  if (ok() && ::fsync(fd) != 0) fail(Failure(Kind::kSystemError, errno));
  // Owner and group, then the attributes (the ACL among them), then the mode,
  // which a change of owner or ACL may clear set-id bits from.
  if (ok() && ::fchown(fd, kept.info.st_uid, kept.info.st_gid) != 0) fail(Failure(Kind::kOwnerNotKept, errno));
  if (ok()) fail(CopyAttributes(kept, fd));
  if (ok() && ::fchmod(fd, kept.info.st_mode & 07777) != 0) fail(Failure(Kind::kModeNotKept, errno));
  if (ok()) fail(CheckKept(kept, fd));
  struct stat made {};
  if (ok() && ::fstat(fd, &made) != 0) fail(Failure(Kind::kSystemError, errno));
  if (ok() && temp.empty() && !posix::NameNewFile(fd, folder, temp)) fail(Failure(Kind::kNoTemporary, errno));
  if (ok() && untouched()) {
    struct stat now;
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, old)) {
      fail(Failure(Kind::kChanged));
    }
  }
  if (ok() && Hold()) Hold()(name);
  // Whether `at` names the file `info` is.
  const auto holds = [&](const std::string& at, const struct stat& info) {
    struct stat now;
    return ::fstatat(folder, at.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
           now.st_ino == info.st_ino;
  };
  // Swapped rather than renamed over: the old file stays whole under the
  // temporary name until it is known that nothing changed it on the way,
  // and goes back if anything did. Where the system cannot swap two names,
  // the file is left: a plain rename could not be undone.
  bool swapped = false;
  if (ok()) {
    if (posix::Exchange(folder, temp, name)) {
      swapped = true;
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      fail(Failure(Kind::kNoExchange, errno));
    } else {
      fail(errno == ENOENT ? Failure(Kind::kChanged) : Failure(Kind::kSystemError, errno));
    }
  }
  if (swapped) {
    // Both sides as they must be: the new file under the name, and under the
    // temporary name the very file read, its bytes and what it is as they
    // were (a chmod or an ACL changed since wins, and leaves the file).
    Kept now;
    struct stat bytes_now;
    const bool same = holds(name, made) && holds(temp, old) && untouched() && ::fstat(source, &bytes_now) == 0 &&
                      SameBytes(bytes_now, old) && ReadKept(source, now).kind == Kind::kDone && now == kept;
    if (!same) {
      fail(Failure(Kind::kChanged));
      // Back as it was: the file with the change under its name.
      if (!posix::Exchange(folder, temp, name)) {
        result = Failure(Kind::kSystemError, errno);
        ::close(fd);
        return result;  // both stay: the new file under its name, the old one under `temp`
      }
    }
  }
  // The temporary name goes, unless something else took it: that is not ours.
  if (!temp.empty() && holds(temp, swapped && ok() ? old : made)) ::unlinkat(folder, temp.c_str(), 0);
  if (::close(fd) != 0) fail(Failure(Kind::kSystemError, errno));
  if (ok()) ::fsync(folder);  // the swap itself on the disk; a failure here loses nothing
  return result;
}

}  // namespace pemfields::files
