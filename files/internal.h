// What the platform files of this folder share: temporary names, the test hold, reading a handle as a stream.
#ifndef PEMFIELDS_FILES_INTERNAL_H_
#define PEMFIELDS_FILES_INTERNAL_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "files/write.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace pemfields::files::internal {

// ".pemfields-" and six letters: short and of one length, so that every
// name that can exist beside it can be replaced.
std::string TempName(unsigned attempt);

// "dir/.pemfields-XXXXXX" beside `path`: hidden, in the target's own folder
// so that the rename never crosses file systems.
std::filesystem::path TempPattern(const std::string& path);

// Whether `path` names one of `inputs`, by identity.
bool IsInput(const std::string& path, const std::vector<FileId>& inputs);

// Replaces the regular file `path` with `bytes`, keeping what it is.
WriteResult Overwrite(const std::string& path, std::string_view bytes);

// What HoldBeforeReplacing set.
std::function<void(const std::string&)>& Hold();

constexpr size_t kCopyChunk = size_t{1} << 20;

#ifndef _WIN32
// A new file for the folder `folder`: nameless where the system allows, so
// that a run killed before it is whole leaves nothing; else under a
// temporary name, which `temp` then holds (empty for a nameless one).
int NewFile(int folder, std::string& temp);
// Gives the nameless file `fd` the name `name` in `folder`; never replaces.
bool LinkNewFile(int fd, int folder, const std::string& name);
// Gives the nameless file `fd` a temporary name in `folder`, held in `temp`.
bool NameNewFile(int fd, int folder, std::string& temp);
#endif

// A stream buffer over a file handle, reading from where the handle stands.
class HandleBuffer : public std::streambuf {
 public:
#ifdef _WIN32
  explicit HandleBuffer(HANDLE file) : file_(file) {}
#else
  explicit HandleBuffer(int fd) : fd_(fd) {}
#endif
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
#ifdef _WIN32
    DWORD got = 0;
    if (!ReadFile(file_, buffer_, sizeof buffer_, &got, nullptr)) failed_ = true;
    const size_t n = failed_ ? 0 : got;
#else
    ssize_t got;
    do {
      got = ::read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got < 0) failed_ = true;
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
#endif
    if (n == 0) return traits_type::eof();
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
  char buffer_[65536];
};

// A stream that turns bad when the buffer's reads fail.
class HandleStream : public std::istream {
 public:
  template <typename H>
  explicit HandleStream(H handle) : std::istream(nullptr), buffer_(handle) {
    rdbuf(&buffer_);
  }
  bool failed() const { return buffer_.failed(); }

 private:
  HandleBuffer buffer_;
};

}  // namespace pemfields::files::internal

#endif  // PEMFIELDS_FILES_INTERNAL_H_
