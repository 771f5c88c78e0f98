// Opening inputs on POSIX systems: openat from the input's folder, never blocking, then fstat decides.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "files/open.h"
#include "files/open_internal.h"
#include "files/posix.h"

namespace pemfields::files {

File::File(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
File::~File() = default;

namespace {

#ifdef __linux__
// What replacing a file of another user takes.
constexpr int kOthersFile[] = {CAP_CHOWN, CAP_FOWNER, CAP_LEASE};
#endif

// A read call, again after a signal; false with `system_error` set.
template <typename Call>
bool Retried(const Call& call, size_t& got, int& system_error) {
  ssize_t n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  got = n > 0 ? static_cast<size_t>(n) : 0;
  if (n >= 0) return true;
  system_error = errno;
  return false;
}

}  // namespace

bool File::Read(char* bytes, size_t size, size_t& got, int& system_error) {
  return Retried([&] { return ::read(handle_->fd, bytes, size); }, got, system_error);
}

bool File::ReadAt(uint64_t offset, char* bytes, size_t size, size_t& got, int& system_error) {
  return Retried([&] { return ::pread(handle_->fd, bytes, size, static_cast<off_t>(offset)); }, got, system_error);
}

bool File::Rewind(int& system_error) {
  if (::lseek(handle_->fd, 0, SEEK_SET) == 0) return true;
  system_error = errno;
  return false;
}

FileId File::Id() const {
  return {static_cast<uint64_t>(handle_->info.st_dev), static_cast<uint64_t>(handle_->info.st_ino)};
}

uint64_t File::Size() const { return static_cast<uint64_t>(std::max<off_t>(handle_->info.st_size, 0)); }

uint64_t File::Links() const { return static_cast<uint64_t>(handle_->info.st_nlink); }

bool File::ReadOnly() const { return (handle_->info.st_mode & S_IWUSR) == 0; }

bool File::Mine() const {
  if (handle_->info.st_uid == ::geteuid()) return true;
#ifdef __linux__
  // Another user's file takes capabilities: to give the new file its owner,
  // then its mode and ACL, and to take a lease on the old one. Root in a
  // container often lacks the last, and its lease would be refused.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return std::all_of(std::begin(kOthersFile), std::end(kOthersFile), [&](int capability) {
    return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
  });
#else
  return ::geteuid() == 0;
#endif
}

void internal::OpenFile(const Input&, Links links, Opened& opened) {
  const int folder = opened.folder->Descriptor();
  // "dir/" names the folder itself.
  const char* leaf = opened.leaf.empty() ? "." : opened.leaf.c_str();
  // Not a FIFO's writer nor a lease's holder to wait for, nor a terminal to
  // take over: what was opened is looked at before anything is read.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  auto handle = std::make_unique<File::Handle>();
  handle->fd = ::openat(folder, leaf, kFlags | O_NOFOLLOW);
  if (handle->fd < 0) {
    const int failure = errno;
    struct stat info;
    if (::fstatat(folder, leaf, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
      opened.system_error = failure;
      return;
    }
    if (links == Links::kRefuse) {
      opened.refused = Refusal::kSymbolicLink;
      return;
    }
    opened.through_link = true;
    handle->fd = ::openat(folder, leaf, kFlags);
    if (handle->fd < 0) {
      opened.system_error = errno;
      return;
    }
  }
  struct stat& info = handle->info;
  if (::fstat(handle->fd, &info) != 0) {
    opened.system_error = errno;
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    opened.refused = Refusal::kFolder;
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.refused = Refusal::kNotRegular;
    return;
  }
  ::fcntl(handle->fd, F_SETFL, ::fcntl(handle->fd, F_GETFL) & ~O_NONBLOCK);
  opened.file = std::make_unique<File>(std::move(handle));
}

}  // namespace pemfields::files
