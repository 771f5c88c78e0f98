// File access on POSIX systems: open, positional reads, close; no status query.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <sys/syscall.h>
#endif

#include "dump/file.h"
#include "text/errors.h"

namespace pemfields::dump {

namespace {

// Straight to the kernel on Linux: the C library's open, pread and close are
// cancellation points, which cost every call a detour while any other thread
// lives (a host always has several) and would unwind a cancelled thread
// through the noexcept boundary, ending the host.
int OpenRead(const char* path) {
#ifdef __linux__
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
#else
  return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
#endif
}

ssize_t ReadAt(int fd, char* buffer, size_t n, uint64_t offset) {
#ifdef __linux__
  // The offset as two words, low first: what 32-bit x86 takes for its
  // 64-bit offset; a 64-bit system reads the first alone. A request never
  // reads past kMaxBytes, so the high word is 0.
  return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, n, static_cast<long>(offset), 0L));
#else
  return ::pread(fd, buffer, n, static_cast<off_t>(offset));
#endif
}

void Close(int fd) {
#ifdef __linux__
  ::syscall(SYS_close, fd);
#else
  ::close(fd);
#endif
}

}  // namespace

InputFile::InputFile(const char* path, Spelling /*spelling*/) : path_(path), handle_(-1) {
  // No status query: a positional read is the test. O_NONBLOCK lets a FIFO
  // open without a writer, and pread refuses it (ESPIPE) without taking a
  // byte, as it refuses a socket's or a terminal's stream; a folder fails
  // with EISDIR. Only objects read by position are read: regular files and
  // seekable devices, where reading consumes nothing.
  const int fd = OpenRead(path);
  if (fd < 0) throw text::EFOpenError(path);
  handle_ = fd;
}

InputFile::~InputFile() { Close(static_cast<int>(handle_)); }

size_t InputFile::Read(char* buffer, size_t n) {
  for (;;) {
    const ssize_t got = ReadAt(static_cast<int>(handle_), buffer, n, offset_);
    if (got >= 0) {
      offset_ += static_cast<uint64_t>(got);
      return static_cast<size_t>(got);
    }
    if (errno != EINTR) throw text::EFOpenError(path_);
  }
}

}  // namespace pemfields::dump
