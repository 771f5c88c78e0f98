// Streams over opened files, and reading a stream up to a bound.
#include "files/read.h"

#include <algorithm>
#include <memory>

namespace pemfields::files {

namespace {

// What a failed read throws for the stream to catch.
struct ReadFailed {};

}  // namespace

FileBuffer::int_type FileBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (error_ != 0) throw ReadFailed{};
  size_t got = 0;
  if (!file_.Read(buffer_, sizeof buffer_, got, error_)) throw ReadFailed{};
  if (got == 0) return traits_type::eof();
  setg(buffer_, buffer_, buffer_ + got);
  return traits_type::to_int_type(buffer_[0]);
}

bool Reader::Rewind() {
  int error = 0;
  if (buffer_.error() != 0 || !file_.Rewind(error)) return false;
  buffer_.Drop();
  clear();
  return true;
}

std::string ReadAtMost(std::istream& in, size_t limit) {
  std::string bytes;
  std::unique_ptr<char[]> chunk(new char[kReadChunk]);
  while (bytes.size() < limit && in) {
    in.read(chunk.get(), static_cast<std::streamsize>(std::min(kReadChunk, limit - bytes.size())));
    bytes.append(chunk.get(), static_cast<size_t>(in.gcount()));
  }
  return bytes;
}

}  // namespace pemfields::files
