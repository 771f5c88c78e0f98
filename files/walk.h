// What a run reads: file and folder arguments, and standard input.
#ifndef PEMFIELDS_FILES_WALK_H_
#define PEMFIELDS_FILES_WALK_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "files/open.h"

namespace pemfields::files {

struct WalkOptions {
  bool recursive = false;
  // The extensions (".pem", lower case) whose files a folder gives, in any case.
  std::vector<std::string> extensions;
  // Whether symbolic links to folders are walked into. Mending never does:
  // a link, named or found, is handed over refused, and each file comes
  // with its opened folder.
  bool follow_links = true;
};

// Something the walk met that is not an input: a folder skipped or not read.
struct WalkNote {
  enum class Kind {
    kCannotRead,       // `folder` could not be read: `system_error`, or `reason` when the library gives words
    kNamedTwice,       // `folder` was named before, by the same name
    kSameFolderAs,     // `folder` is `other`, named and read before
    kLinkLoop,         // the link `folder` leads to `other`, which holds it
    kLinkReadUnder,    // the link `folder` leads to `other`, walked in this argument
    kLinkReadAlready,  // the link `folder` leads to `other`, read before
    kReadAlreadyAs,    // `folder` was read before as `other`
    kLeftover,         // `folder` is a temporary file an interrupted replacement left
  } kind;
  std::string folder;  // UTF-8
  std::string other;
  int system_error = 0;  // errno, or GetLastError() on Windows
  std::string reason;
  // Whether the run fails for it; a skipped repeat alone does not.
  bool fails() const { return kind == Kind::kCannotRead; }
};

// Hands `visit` the inputs the arguments name, in order, and stops early when
// it returns false: a file as given (whatever its extension; Open tells
// what it is), a file found in a folder with that folder, "-" as standard input
// (its bytes not yet read), a folder as its files of `options.extensions`
// in sorted order, then, with `recursive`, its subfolders. A folder already
// read, a symbolic link that leads back into the walk, and a folder that
// cannot be read go to `note`. Returns how many inputs were handed over.
// Only one folder's names are held at a time, so memory does not grow with
// the number of files.
size_t ForEachInput(const std::vector<std::string>& arguments, const WalkOptions& options,
                    const std::function<void(const WalkNote&)>& note, const std::function<bool(Input&)>& visit);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_WALK_H_
