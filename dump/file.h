// A request's file: opened by the name given, read from the start, closed on every path.
#ifndef PEMFIELDS_DUMP_FILE_H_
#define PEMFIELDS_DUMP_FILE_H_

#include <cstddef>
#include <cstdint>

namespace pemfields::dump {

// A file opened read-only by the name given, letting others read but not
// write it; closed on every path. Nothing that would block or be drained is
// read: on POSIX systems only what reads by position (a FIFO, socket,
// terminal or folder fails its first read, taking nothing), on Windows only
// disk files. No size is asked for: reading to the end costs a call less.
class InputFile {
 public:
  // Opens `path` as the host spells it (on Windows, in its 8-bit code
  // page). Throws EFOpenError "Cannot open file <path>".
  explicit InputFile(const char* path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads the next bytes, up to `n`, into `buffer`; 0 at the end. Throws
  // EFOpenError when the system cannot read the file.
  size_t Read(char* buffer, size_t n);

 private:
  const char* path_;
  intptr_t handle_;
  uint64_t offset_ = 0;
};

}  // namespace pemfields::dump

#endif  // PEMFIELDS_DUMP_FILE_H_
