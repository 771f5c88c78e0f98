// Writing a file whole or not at all, never through a link.
#ifndef PEMFIELDS_FILES_WRITE_H_
#define PEMFIELDS_FILES_WRITE_H_

#include <string>
#include <string_view>

namespace pemfields::files {

enum class Existing {
  kRefuse,   // a name that exists in any form (a file, a folder, a link, even a dangling one) is refused
  kReplace,  // a file or a link there is replaced (the link itself, never its target); a folder is refused
};

// What became of a write.
enum class Written {
  kDone,
  kExists,       // something stands there and Existing::kRefuse was asked
  kIsFolder,     // a folder stands there
  kNoTemporary,  // no temporary file could be made beside it
  kSystemError,  // the system refused: WriteResult::system_error says why
};

struct WriteResult {
  Written written = Written::kDone;
  int system_error = 0;  // errno, or GetLastError() on Windows
};

// The system's words for a code a WriteResult carries.
std::string SystemReason(int system_error);

// Writes `bytes` to `path` (UTF-8) by way of a temporary file in the same
// folder, renamed over `path` only once it is complete, flushed and closed;
// synced first when it replaces a file. Whatever happens, `path` holds its
// old bytes or all of the new ones, and no temporary file stays behind after
// a failure seen here. A new file gets the usual mode for new files; a
// replaced regular file keeps its mode. A device, FIFO or socket, or a link
// to one (or to the tool's own descriptors, as /dev/stdout is), is written
// into as a stream and never replaced, whatever `existing` says.
WriteResult WriteWhole(const std::string& path, std::string_view bytes, Existing existing);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_WRITE_H_
