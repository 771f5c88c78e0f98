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

// Straight to the kernel on Linux, through syscall(): the C library's open,
// pread and close are cancellation points, which would unwind a cancelled
// thread through the noexcept boundary, ending the host, and while any other
// thread lives (a host always has several) cost a request about 150
// instructions more (1,094 against 939 a request). The system call written
// in assembly would save 35 more: nanoseconds beside calls of microseconds.
// Each call gives a descriptor or a count, or minus the error number.
#if defined(__linux__)
long Checked(long result) { return result < 0 ? -errno : result; }
long OpenRead(const char* path) {
  return Checked(::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}
long ReadAt(int fd, char* buffer, size_t n, uint64_t offset) {
  // The offset as two words, low first: what 32-bit x86 takes for its
  // 64-bit offset. A request never reads past kMaxBytes, so the high word
  // is 0.
  return Checked(::syscall(SYS_pread64, fd, buffer, n, static_cast<long>(offset), 0L));
}
void Close(int fd) { ::syscall(SYS_close, fd); }
#else
long OpenRead(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  return fd < 0 ? -errno : fd;
}
long ReadAt(int fd, char* buffer, size_t n, uint64_t offset) {
  const ssize_t got = ::pread(fd, buffer, n, static_cast<off_t>(offset));
  return got < 0 ? -errno : static_cast<long>(got);
}
void Close(int fd) { ::close(fd); }
#endif

}  // namespace

InputFile::InputFile(const char* path) : path_(path), handle_(-1) {
  // No status query: a positional read is the test. O_NONBLOCK lets a FIFO
  // open without a writer, and pread refuses it (ESPIPE) without taking a
  // byte, as it refuses a socket's or a terminal's stream; a folder fails
  // with EISDIR. Only objects read by position are read: regular files and
  // seekable devices, where reading consumes nothing.
  const long fd = OpenRead(path);
  if (fd < 0) text::ThrowOpenError(path);
  handle_ = static_cast<intptr_t>(fd);
}

InputFile::~InputFile() { Close(static_cast<int>(handle_)); }

size_t InputFile::Read(char* buffer, size_t n) {
  for (;;) {
    const long got = ReadAt(static_cast<int>(handle_), buffer, n, offset_);
    if (got >= 0) {
      offset_ += static_cast<uint64_t>(got);
      return static_cast<size_t>(got);
    }
    if (got != -EINTR) text::ThrowOpenError(path_);
  }
}

}  // namespace pemfields::dump
