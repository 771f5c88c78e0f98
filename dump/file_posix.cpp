// File access on POSIX systems: open, fstat, read, close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dump/file.h"
#include "text/errors.h"

namespace pemfields::dump {

InputFile::InputFile(const char* path, Spelling /*spelling*/) : path_(path), handle_(-1) {
  // O_NONBLOCK keeps a FIFO from waiting for a writer; it is refused just below.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw text::EFOpenError(path);
  struct stat info;  // filled by fstat; zeroing it first costs every request
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw text::EFOpenError(path);
  }
  handle_ = fd;
  size_ = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

size_t InputFile::Read(char* buffer, size_t n) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw text::EFOpenError(path_);
  }
}

}  // namespace pemfields::dump
