// Writing a file whole or not at all, never through a link.
#ifndef PEMFIELDS_FILES_WRITE_H_
#define PEMFIELDS_FILES_WRITE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/folder.h"
#include "files/replace.h"

namespace pemfields::files {

enum class Existing {
  kRefuse,   // a name that exists in any form (a file, a folder, a link, even a dangling one) is refused
  kReplace,  // a file or a link there is replaced (the link itself, never its target); a folder is refused
};

// Who chose the name: a FIFO there is waited on for its reader only when
// the user named it; one met in a folder the run writes into is not.
enum class Chosen {
  kByUser,
  kInFolder,
};

// What became of a write.
enum class Written {
  kDone,
  kExists,       // something stands there and Existing::kRefuse was asked
  kIsFolder,     // a folder stands there
  kNoTemporary,  // no temporary file could be made beside it
  kIsInput,      // it is one of the inputs: writing it would destroy what is read
  kNoReader,     // a FIFO in a folder written into that no program reads: not waited on
  kNotReplaced,  // the file there was left as it is: WriteResult::replaced says why
  kSystemError,  // the system refused: WriteResult::system_error says why
};

struct WriteResult {
  Written written = Written::kDone;
  int system_error = 0;  // errno, or GetLastError() on Windows
  Replaced replaced;
  bool made = false;  // kDone: a new file, where nothing stood
};

// Writes `bytes` to `path` (UTF-8) as a whole new file, linked in or
// renamed over `path` only once it is complete; synced first when it
// replaces a file. Whatever happens, `path` holds its old bytes or all of
// the new ones. A new file gets the usual mode for new files; a regular file
// replaced is replaced as FileToReplace does, keeping what it is. What was
// opened at `path` being a device, FIFO or socket (or the tool's own
// standard output or error, as /dev/stdout is) is written into as a stream
// and never replaced, whatever `existing` says. A file that is one of
// `inputs` is never written, nor one with more than one name.
WriteResult WriteWhole(const std::string& path, std::string_view bytes, Existing existing,
                       const std::vector<FileId>& inputs = {}, Chosen chosen = Chosen::kByUser);

// Writes `bytes` as WriteWhole does, as the file `leaf` in the folder
// `folder` holds open: nothing above it is looked up again, so a folder
// swapped for a link meanwhile leads nowhere else. A link at `leaf` is
// followed only when the user chose the name; one in a folder written into
// is itself the name that is replaced or refused.
WriteResult WriteWholeIn(const std::shared_ptr<const Folder>& folder, const std::string& leaf, std::string_view bytes,
                         Existing existing, const std::vector<FileId>& inputs = {}, Chosen chosen = Chosen::kInFolder);

// Removes the file `leaf` in `folder` that a write there made (WriteResult::made):
// how a run takes back what it wrote beyond the point where it stopped.
void RemoveMade(const std::shared_ptr<const Folder>& folder, const std::string& leaf);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_WRITE_H_
