// Whole-or-nothing file writes on POSIX systems: a temporary file beside the target, renamed over it once complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/internal.h"
#include "files/replace.h"
#include "files/write.h"

namespace pemfields::files {

namespace fs = std::filesystem;

using internal::TempPattern;

namespace {

mode_t NewFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string SystemReason(int system_error) { return std::strerror(system_error); }

// Whether a link at `path` leads through the process's own descriptors
// (/dev/stdout is /proc/self/fd/1): whatever is behind it belongs to the
// caller's redirection, not to a name the tool may replace.
bool LeadsToADescriptor(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    char target[4096];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string next(target, static_cast<size_t>(n));
    if (next.rfind("/proc/", 0) == 0 || next.rfind("/dev/fd/", 0) == 0) return true;
    if (next[0] != '/') next = (fs::path(at).parent_path() / next).string();
    at = next;
  }
  return false;
}

WriteResult WriteInto(const std::string& path, std::string_view bytes) {
  // Appending: a file behind a redirection keeps what is already there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {Written::kSystemError, errno};
  int failure = WriteAll(fd, bytes.data(), bytes.size()) ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return {Written::kSystemError, failure};
  return {};
}

WriteResult WriteWhole(const std::string& path, std::string_view bytes, Existing existing) {
  // A device, FIFO or socket, or a link to one, is written into as a
  // stream, never replaced: replacing /dev/null would cost the machine it.
  struct stat followed;
  if (::stat(path.c_str(), &followed) == 0 &&
      (!(S_ISREG(followed.st_mode) || S_ISDIR(followed.st_mode)) || LeadsToADescriptor(path))) {
    return WriteInto(path, bytes);
  }
  struct stat old;
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (exists) {
    if (existing == Existing::kRefuse) return {Written::kExists, 0};
    if (S_ISDIR(old.st_mode)) return {Written::kIsFolder, 0};
  }
  std::string temp = TempPattern(path).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return {Written::kSystemError, errno};
  int failure = 0;
  const mode_t mode = exists && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd, mode) != 0) failure = errno;
  if (failure == 0 && !WriteAll(fd, bytes.data(), bytes.size())) failure = errno;
  // Replacing a file: its new bytes reach the disk before its name moves.
  if (failure == 0 && exists && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) {
    if (existing == Existing::kReplace) {
      if (::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    } else if (::link(temp.c_str(), path.c_str()) != 0) {
      // link() never replaces anything, a dangling link included. Where the
      // file system has no hard links, the check above has to do.
      failure = errno;
      if (failure != EEXIST && ::lstat(path.c_str(), &old) != 0) {
        failure = ::rename(temp.c_str(), path.c_str()) != 0 ? errno : 0;
      }
    }
  }
  ::unlink(temp.c_str());  // after link(), or after a failure; gone already after rename()
  if (failure == EEXIST) return {Written::kExists, 0};
  if (failure != 0) return {Written::kSystemError, failure};
  return {};
}

}  // namespace pemfields::files
