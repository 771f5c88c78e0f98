// Reading an opened file as a stream whose failure is seen at the read that failed.
#ifndef PEMFIELDS_FILES_READ_H_
#define PEMFIELDS_FILES_READ_H_

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

#include "files/open.h"

namespace pemfields::files {

// How much one read asks the system for.
inline constexpr size_t kReadChunk = size_t{64} << 10;

// Bytes of a File, from where it stands.
class FileBuffer : public std::streambuf {
 public:
  explicit FileBuffer(File& file) : file_(file) {}
  // The system's code for the read that failed; 0 while none has.
  int error() const { return error_; }
  // Forgets the bytes it holds: the next read is the file's.
  void Drop() { setg(buffer_, buffer_, buffer_); }

 protected:
  // A read that fails throws, which the stream reading turns into bad():
  // an end of file is never taken for a failure, nor a failure for an end.
  int_type underflow() override;

 private:
  File& file_;
  int error_ = 0;
  char buffer_[kReadChunk];
};

// A File read as a stream: bad() from the read that failed on.
class Reader : public std::istream {
 public:
  explicit Reader(File& file) : std::istream(nullptr), buffer_(file), file_(file) { rdbuf(&buffer_); }
  // Back to the file's start, the state cleared; false when that fails.
  bool Rewind();
  // The system's code for the read that failed; 0 while none has.
  int error() const { return buffer_.error(); }

 private:
  FileBuffer buffer_;
  File& file_;
};

// Up to `limit` bytes of a stream.
std::string ReadAtMost(std::istream& in, size_t limit);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_READ_H_
