// Walking and replacing by handles: openat, fstatat and renameat on opened folders; ReplaceFileW on Windows.
#include "cli/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace pemfields::cli {

namespace fs = std::filesystem;

namespace {

// A function-local static holds the callback set by HoldBeforeReplacing, so both platforms'
// Replace read the same one. It stays empty, and is skipped, until something is set.
std::function<void(const std::string&)>& Hold() {
  static std::function<void(const std::string&)> hold;
  return hold;
}

// ".pemfields-" and six letters: short and of one length, so that every
// name that can exist beside it can be replaced.
std::string TempName(unsigned attempt) {
  // One generator, seeded once per process, is shared by every call. Each draw also adds
  // `attempt`, so a retry after a name clash shifts every letter again. With 36 letters, a draw of
  // 40 on attempt 3 gives index 43 % 36 = 7, the letter 'h'.
  static std::mt19937 random(std::random_device{}());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".pemfields-";
  // `sizeof kLetters - 1` leaves out the terminating null, so indices run 0 to 35.
  for (int i = 0; i < 6; ++i) name += kLetters[(random() + attempt) % (sizeof kLetters - 1)];
  return name;
}

// One MiB is the size of each read when Replace copies the kept bytes. It is allocated on the heap
// there, not on the stack.
constexpr size_t kCopyChunk = size_t{1} << 20;

}  // namespace

// Replace calls the held callback with the file's name after the temporary is written and closed,
// and before the identity check. Whatever the callback does to the file is therefore seen by that
// check.
void HoldBeforeReplacing(std::function<void(const std::string& name)> hold) { Hold() = std::move(hold); }

// --- Reading a file as a stream ------------------------------------------------

namespace {

// A stream buffer over a file handle, reading from where the handle stands.
class HandleBuffer : public std::streambuf {
 public:
#ifdef _WIN32
  explicit HandleBuffer(HANDLE file) : file_(file) {}
#else
  explicit HandleBuffer(int fd) : fd_(fd) {}
#endif
  // Set only when a read reports an error, so end of file and failure can be told apart;
  // HandleStream::failed and FileToReplace::bytes read it.
  bool failed() const { return failed_; }

 protected:
  // Refills the buffer with one read from the handle's current position once the get area is used
  // up. Both an error and end of file return eof; only the error sets failed_.
  int_type underflow() override {
    // Unread bytes remain, so the next one is returned without advancing, as underflow requires.
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
#ifdef _WIN32
    DWORD got = 0;
    // After a failed ReadFile the count is not used; n is forced to zero so the call ends as eof.
    if (!ReadFile(file_, buffer_, sizeof buffer_, &got, nullptr)) failed_ = true;
    const size_t n = failed_ ? 0 : got;
#else
    ssize_t got;
    // A read cut short by a signal is retried rather than taken as an error.
    do {
      got = ::read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) failed_ = true;
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
#endif
    if (n == 0) return traits_type::eof();
    // Points the get area at the n new bytes; the stream consumes them starting from buffer_[0].
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
#ifdef _WIN32
  HANDLE file_;
#else
  int fd_;
#endif
  bool failed_ = false;
  // The 64 KiB buffer is part of the object, so every HandleStream carries its own.
  char buffer_[65536];
};

// A stream that turns bad when the buffer's reads fail.
class HandleStream : public std::istream {
 public:
  // Templated on the handle type, so one constructor takes a Windows HANDLE or a POSIX descriptor.
  // The istream base is built before buffer_ exists, so it starts with no buffer and rdbuf
  // attaches buffer_ in the body.
  template <typename H>
  explicit HandleStream(H handle) : std::istream(nullptr), buffer_(handle) {
    rdbuf(&buffer_);
  }
  bool failed() const { return buffer_.failed(); }

 private:
  HandleBuffer buffer_;
};

}  // namespace

#ifndef _WIN32

// Loops because write may take fewer bytes than asked; a 10-byte write answered with 4 and then 6
// ends after the second call. Signals are retried. On failure it returns false with errno set, and
// a zero-byte write is turned into EIO so errno always holds a cause.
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
  // The opened folder's descriptor, -1 until opened. The destructor closes it, so it lives exactly
  // as long as the Folder that owns it.
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::~Folder() = default;

// An empty path means the current folder. O_DIRECTORY makes anything but a folder fail; on failure
// errno goes to system_error and null is returned. Children and FileToReplace keep the shared
// Folder alive.
std::shared_ptr<const Folder> Folder::Open(const std::string& path, int& system_error) {
  auto handle = std::make_unique<Handle>();
  handle->fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle->fd < 0) {
    system_error = errno;
    return nullptr;
  }
  return std::shared_ptr<const Folder>(new Folder(std::move(handle)));
}

// Opens `name` relative to this folder's descriptor rather than by a path string, so renaming a
// parent after it was opened does not move the walk elsewhere. O_NOFOLLOW refuses a symbolic link
// as the named entry.
std::shared_ptr<const Folder> Folder::OpenChild(const std::string& name, int& system_error) const {
  auto handle = std::make_unique<Handle>();
  handle->fd = ::openat(handle_->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle->fd < 0) {
    system_error = errno;
    // O_NOFOLLOW with O_DIRECTORY may say ENOTDIR for a link.
    struct stat info;
    // A link is reported as ELOOP whatever errno the open gave, so callers see one error for links
    // on every system.
    if (::fstatat(handle_->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      system_error = ELOOP;
    }
    return nullptr;
  }
  return std::shared_ptr<const Folder>(new Folder(std::move(handle)));
}

// Appends every entry except "." and ".."; entries already in the vector are kept. Each entry is
// stat'ed twice: once without following links for the link flag, once following for the folder
// flag. A link to a folder is therefore both, and a failed stat just leaves its flag false.
bool Folder::List(std::vector<Entry>& entries, int& system_error) const {
  // closedir closes the descriptor that fdopendir was given. A duplicate is handed over so
  // handle_->fd stays open for later calls.
  const int fd = ::dup(handle_->fd);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    system_error = errno;
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::rewinddir(dir);
  // readdir returns null both at the end and on error, and only errno tells them apart. It is
  // cleared here and again after the fstatat calls, which may set it.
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
  // Kept before closedir, which may change errno.
  const int failure = errno;
  ::closedir(dir);
  system_error = failure;
  return failure == 0;
}

struct FileToReplace::Source {
  // The descriptor Open got, its stat at that moment (read by Replace for owner, mode and the
  // change check), and the stream over the descriptor.
  int fd = -1;
  struct stat info {};
  std::unique_ptr<HandleStream> stream;
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// Same device and inode, same size, and equal modification and status-change times to the
// nanosecond. A write moves the first time and a change of metadata the second, so an edited file
// fails the comparison even at its old size.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Every extended attribute of `from` (ACLs among them, as system.posix_acl_*)
// set on `to`.
Replaced CopyAttributes(int from, int to) {
  // Defaults to kDone; it stays so when there is nothing to copy.
  Replaced result;
  // A null buffer asks only for the size of the list. A second call then fills it; if that call
  // fails, it is reported like the first.
  ssize_t size = ::flistxattr(from, nullptr, 0);
  std::string names(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) size = ::flistxattr(from, names.data(), names.size());
  if (size < 0) {
    // ENOTSUP means the file system has no extended attributes. That is not a failure: nothing is
    // copied and kDone is returned.
    if (errno != ENOTSUP) result = {Replaced::Kind::kAttributeNotKept, errno, 0, {}};
    return result;
  }
  names.resize(static_cast<size_t>(size));
  std::string value;
  // The names lie back to back, each ending in a null, and each step jumps past the next null. For
  // "a\0bc\0" (size 5) the loop visits 0 and 2, then `at` becomes 5 and it ends.
  for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    // The same two-call pattern as the list: ask for the size, then fetch the value.
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<size_t>(length));
      length = ::fgetxattr(from, name, value.data(), value.size());
    }
    // The first attribute that cannot be read or set stops the copy. Its name goes into the result
    // so the message can name it.
    if (length < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) != 0) {
      return {Replaced::Kind::kAttributeNotKept, errno, 0, name};
    }
  }
  return result;
}

}  // namespace

// Must succeed before Start, bytes or Replace, which all use source_. It opens the name relative
// to the held folder. It refuses links, anything not a regular file, files with more than one
// name, and files whose owner-write bit is clear. Each refusal is returned as its kind; success
// returns kDone.
Replaced FileToReplace::Open() {
  using Kind = Replaced::Kind;
  source_ = std::make_unique<Source>();
  const int folder = folder_->handle_->fd;
  // Not a FIFO's writer to wait for, nor a terminal to take over.
  source_->fd = ::openat(folder, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source_->fd < 0) {
    const int failure = errno;
    struct stat info;
    // Either ELOOP from O_NOFOLLOW, or a stat showing a link when another errno came back, is
    // reported as kSymbolicLink without a system error.
    if (failure == ELOOP ||
        (::fstatat(folder, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))) {
      return {Kind::kSymbolicLink, 0, 0, {}};
    }
    return {Kind::kSystemError, failure, 0, {}};
  }
  struct stat& info = source_->info;
  if (::fstat(source_->fd, &info) != 0) return {Kind::kSystemError, errno, 0, {}};
  if (!S_ISREG(info.st_mode)) return {Kind::kNotRegular, 0, 0, {}};
  // Renaming a new file over this name would leave the other names on the old bytes, so a file
  // with several names is refused and the count is reported.
  if (info.st_nlink > 1) return {Kind::kHardLinks, 0, static_cast<uint64_t>(info.st_nlink), {}};
  // Only the owner's write bit is tested, not whether the current user may write.
  if ((info.st_mode & S_IWUSR) == 0) return {Kind::kReadOnly, 0, 0, {}};
  ::fcntl(source_->fd, F_SETFL, ::fcntl(source_->fd, F_GETFL) & ~O_NONBLOCK);
  // The type is now known to be regular, so O_NONBLOCK is dropped and later reads block as usual.
  source_->stream = std::make_unique<HandleStream>(source_->fd);
  return {};
}

// pread reads up to `limit` bytes from offset 0 without moving the descriptor's position, so the
// bytes() stream stays where it was. It stops early at end of file or on an error; limit 4096 on a
// 100-byte file gives 100 bytes.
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

// Writes `head`, then the original bytes from keep_from to the end, into a new file beside the old
// one, then renames it over the name. Head "A" with keep_from 10 on a 30-byte file gives 21 bytes.
// After the first failure the remaining steps are skipped, and the temporary is removed.
Replaced FileToReplace::Replace(std::string_view head, uint64_t keep_from) {
  using Kind = Replaced::Kind;
  const int folder = folder_->handle_->fd;
  const struct stat& old = source_->info;
  std::string temp;
  int fd = -1;
  // Up to 100 names are tried. O_EXCL makes an existing name fail with EEXIST, which moves on to
  // the next attempt; any other error stops, and errno then holds the cause.
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempName(attempt);
    // Mode 0600 keeps the new file to its owner until the old mode is copied onto it.
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return {Kind::kNoTemporary, errno, 0, {}};
  Replaced result;
  // Records only the first reason, so a later failure, such as a close after a failed write, does
  // not hide it.
  const auto fail = [&](Replaced why) {
    if (result.kind == Kind::kDone) result = std::move(why);
  };
  const auto ok = [&] { return result.kind == Kind::kDone; };
  // Owner and group first: a change of owner clears the set-id bits, which
  // the mode then puts back; an ACL set before the mode agrees with it.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) fail({Kind::kOwnerNotKept, errno, 0, {}});
  if (ok()) fail(CopyAttributes(source_->fd, fd));
  // The mask keeps the permission, set-id and sticky bits and drops the file-type bits.
  if (ok() && ::fchmod(fd, old.st_mode & 07777) != 0) fail({Kind::kModeNotKept, errno, 0, {}});
  if (ok() && !WriteAll(fd, head.data(), head.size())) fail({Kind::kSystemError, errno, 0, {}});
  // The old bytes as a stream, a chunk at a time, from the very file read.
  std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
  // Reads by offset from the descriptor Open checked, not by reopening the name. A read of zero
  // ends the copy. A failed read is recorded and then ends the loop too, since got is not
  // positive.
  for (auto at = static_cast<off_t>(keep_from); ok();) {
    const ssize_t got = ::pread(source_->fd, chunk.get(), kCopyChunk, at);
    // A signal retries the same offset.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail({Kind::kSystemError, errno, 0, {}});
    if (got <= 0) break;
    if (!WriteAll(fd, chunk.get(), static_cast<size_t>(got))) fail({Kind::kSystemError, errno, 0, {}});
    at += got;
  }
  // Its new bytes reach the disk before its name moves.
  if (ok() && ::fsync(fd) != 0) fail({Kind::kSystemError, errno, 0, {}});
  // Close runs even after a failure, so the descriptor is released. Its own failure counts only if
  // nothing failed before.
  if (::close(fd) != 0) fail({Kind::kSystemError, errno, 0, {}});
  if (ok() && Hold()) Hold()(name_);
  if (ok()) {
    struct stat now;
    // The name is stat'ed again, without following links, and compared with the stat from Open. If
    // another file now has the name, or this one changed, the result is kChanged and the original
    // is left untouched.
    if (::fstatat(folder, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, old)) {
      fail({Kind::kChanged, 0, 0, {}});
    }
  }
  // Renaming inside one folder swaps the name in one step, so a reader sees either the old file or
  // the new one.
  if (ok() && ::renameat(folder, temp.c_str(), folder, name_.c_str()) != 0) fail({Kind::kSystemError, errno, 0, {}});
  if (!ok()) {
    ::unlinkat(folder, temp.c_str(), 0);
    return result;
  }
  ::fsync(folder);  // the rename itself on the disk; a failure here loses nothing
  return result;
}

#else

// --- Windows ---------------------------------------------------------------------------

bool WriteAll(void* file, const char* bytes, size_t size) {
  // WriteFile takes a DWORD count, so at most 1 GiB goes per call. A call that writes nothing
  // fails with ERROR_WRITE_FAULT, so GetLastError holds a cause.
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(file, bytes, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

namespace {

// A full path in the \\?\ form, which has no length limit and takes every
// name as it is.
std::wstring LongForm(const fs::path& path) {
  // If the path cannot be made absolute, it is used as given. Normalising removes "." and "..":
  // C:\a\..\b.pem becomes \\?\C:\b.pem. A share path \\server\share becomes \\?\UNC\server\share,
  // and an already prefixed path is returned unchanged.
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  if (error) full = path;
  std::wstring text = full.lexically_normal().wstring();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

// Adds a backslash unless the folder already ends in one, and turns the UTF-8 name into wide text:
// \\?\C:\d with x.pem gives \\?\C:\d\x.pem.
std::wstring Joined(const std::wstring& folder, const std::string& name) {
  std::wstring joined = folder;
  if (!joined.empty() && joined.back() != L'\\') joined += L'\\';
  return joined + fs::u8path(name).wstring();
}

}  // namespace

struct Folder::Handle {
  std::wstring path;  // \\?\ form
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::~Folder() = default;

namespace {

// Opens a folder without delete sharing: while held, it cannot be renamed,
// removed or replaced by a link. `no_link` refuses a reparse point.
std::unique_ptr<Folder::Handle> OpenFolderHandle(const std::wstring& path, bool no_link, int& system_error) {
  auto handle = std::make_unique<Folder::Handle>();
  handle->path = path;
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. With no_link,
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the attribute test below can see it.
  handle->handle =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  // Either call may have failed; GetLastError is read at once, before anything else can change it.
  // Windows error codes are stored in the same int as errno values on POSIX.
  if (handle->handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle->handle, &info)) {
    system_error = static_cast<int>(GetLastError());
    return nullptr;
  }
  if (no_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    system_error = ERROR_CANT_RESOLVE_FILENAME;
    return nullptr;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    system_error = ERROR_DIRECTORY;
    return nullptr;
  }
  return handle;
}

}  // namespace

std::shared_ptr<const Folder> Folder::Open(const std::string& path, int& system_error) {
  // The folder named by the user may itself be a link (no_link is false); only children opened
  // during a walk refuse links.
  auto handle = OpenFolderHandle(LongForm(fs::u8path(path.empty() ? "." : path)), false, system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

std::shared_ptr<const Folder> Folder::OpenChild(const std::string& name, int& system_error) const {
  auto handle = OpenFolderHandle(Joined(handle_->path, name), true, system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

bool Folder::List(std::vector<Entry>& entries, int& system_error) const {
  WIN32_FIND_DATAW found;
  // Lists by the stored path with a "*" pattern rather than through the handle. Unlike the POSIX
  // List, both flags come from the entry's own attributes, so a link to a folder is not looked
  // through.
  const HANDLE search = FindFirstFileW(Joined(handle_->path, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    system_error = static_cast<int>(GetLastError());
    return false;
  }
  do {
    const std::string name = fs::path(found.cFileName).u8string();
    // `continue` in a do-while jumps to the condition, so FindNextFileW still runs.
    if (name == "." || name == "..") continue;
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
  } while (FindNextFileW(search, &found));
  // The loop ends when FindNextFileW fails. ERROR_NO_MORE_FILES is the normal end; any other code
  // is an error, though the entries found so far stay appended.
  const DWORD failure = GetLastError();
  FindClose(search);
  if (failure != ERROR_NO_MORE_FILES) {
    system_error = static_cast<int>(failure);
    return false;
  }
  return true;
}

struct FileToReplace::Source {
  HANDLE handle = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info{};
  // The change time at Open. BY_HANDLE_FILE_INFORMATION carries none, so Replace compares this one
  // separately.
  FILETIME changed{};
  std::unique_ptr<HandleStream> stream;
  // Can run twice: Replace closes the handle early, and the destructor then finds nothing left to
  // close.
  void Close() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  ~Source() { Close(); }
};

namespace {

// Same volume and file index, same size and same last write time.
bool SameInformation(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The change time, which a write, a rename or a new name all move.
FILETIME ChangeTime(HANDLE handle) {
  // A failed query gives a zero time; two zero times compare equal.
  FILE_BASIC_INFO basic{};
  FILETIME time{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    time.dwLowDateTime = basic.ChangeTime.LowPart;
    time.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
  }
  return time;
}

}  // namespace

Replaced FileToReplace::Open() {
  using Kind = Replaced::Kind;
  source_ = std::make_unique<Source>();
  const std::wstring path = Joined(folder_->handle_->path, name_);
  // Sharing read, write and delete keeps other programs from being blocked.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so it can be refused below. Unlike POSIX,
  // any failure to open is a plain system error.
  source_->handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION& info = source_->info;
  if (source_->handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(source_->handle, &info)) {
    return {Kind::kSystemError, static_cast<int>(GetLastError()), 0, {}};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {Kind::kSymbolicLink, 0, 0, {}};
  // FILE_TYPE_DISK leaves out pipes and character devices.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(source_->handle) != FILE_TYPE_DISK) {
    return {Kind::kNotRegular, 0, 0, {}};
  }
  if (info.nNumberOfLinks > 1) return {Kind::kHardLinks, 0, info.nNumberOfLinks, {}};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return {Kind::kReadOnly, 0, 0, {}};
  source_->changed = ChangeTime(source_->handle);
  source_->stream = std::make_unique<HandleStream>(source_->handle);
  return {};
}

// Each read names its offset in an OVERLAPPED. Reading stops at the first failure or zero-byte
// read and returns what was read so far.
std::string FileToReplace::Start(size_t limit) {
  std::string bytes(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(got);
    DWORD n = 0;
    if (!ReadFile(source_->handle, bytes.data() + got, static_cast<DWORD>(std::min<size_t>(limit - got, 1u << 30)), &n,
                  &where) ||
        n == 0) {
      break;
    }
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Same sequence as the POSIX Replace: write `head` and the kept bytes into a hidden temporary,
// flush, close, run the hold callback, check the file is unchanged, then swap. Owner, mode and
// attributes are not copied here, because ReplaceFileW keeps the old file's.
Replaced FileToReplace::Replace(std::string_view head, uint64_t keep_from) {
  using Kind = Replaced::Kind;
  const std::wstring target = Joined(folder_->handle_->path, name_);
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = Joined(folder_->handle_->path, TempName(attempt));
    // CREATE_NEW fails with ERROR_FILE_EXISTS for a taken name, which moves on to the next
    // attempt. Share mode 0 keeps others from opening the file while it is written.
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return {Kind::kNoTemporary, static_cast<int>(GetLastError()), 0, {}};
  Replaced result;
  const auto fail = [&](Replaced why) {
    if (result.kind == Kind::kDone) result = std::move(why);
  };
  const auto ok = [&] { return result.kind == Kind::kDone; };
  // Reads GetLastError when called, so it is called straight after the failing call.
  const auto system_error = [] { return Replaced{Kind::kSystemError, static_cast<int>(GetLastError()), 0, {}}; };
  if (!WriteAll(file, head.data(), head.size())) fail(system_error());
  std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
  // The 64-bit offset is split into low and high 32 bits. At end of file ReadFile reports
  // ERROR_HANDLE_EOF with zero bytes, which is not counted as an error.
  for (uint64_t at = keep_from; ok();) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(source_->handle, chunk.get(), static_cast<DWORD>(kCopyChunk), &got, &where) &&
        GetLastError() != ERROR_HANDLE_EOF) {
      fail(system_error());
    }
    if (got == 0) break;
    if (!WriteAll(file, chunk.get(), got)) fail(system_error());
    at += got;
  }
  // The new bytes are on the disk before the swap.
  if (ok() && !FlushFileBuffers(file)) fail(system_error());
  if (!CloseHandle(file)) fail(system_error());
  if (ok() && Hold()) Hold()(name_);
  if (ok()) {
    BY_HANDLE_FILE_INFORMATION now{};
    // Reopens the name for its attributes only, without following a link. Index, size, write time
    // and change time must all match Open's, or the result is kChanged.
    const HANDLE check =
        CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool same =
        check != INVALID_HANDLE_VALUE && GetFileInformationByHandle(check, &now) && SameInformation(now, source_->info);
    if (same) {
      const FILETIME changed = ChangeTime(check);
      same = CompareFileTime(&changed, &source_->changed) == 0;
    }
    if (check != INVALID_HANDLE_VALUE) CloseHandle(check);
    if (!same) fail({Kind::kChanged, 0, 0, {}});
  }
  // The source handle is closed on every path, whether or not a step failed, before the swap.
  source_->Close();
  // The system's replace keeps the old file's attributes, ACL and streams.
  if (ok() && !ReplaceFileW(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) fail(system_error());
  // The temporary is removed on any failure, including a failed ReplaceFileW.
  if (!ok()) DeleteFileW(temp.c_str());
  return result;
}

#endif

// Only stores the folder and name; nothing is opened until Open.
FileToReplace::FileToReplace(std::shared_ptr<const Folder> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}
FileToReplace::~FileToReplace() = default;

// The buffer reports a failed read only through failed(). Each call copies that into badbit, so a
// caller sees a read error once it asks for the stream again. Open must have succeeded first,
// since that is where the stream is made.
std::istream& FileToReplace::bytes() {
  if (source_->stream->failed()) source_->stream->setstate(std::ios::badbit);
  return *source_->stream;
}

}  // namespace pemfields::cli
