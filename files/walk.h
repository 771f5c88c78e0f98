// What a run reads: file and folder arguments, and standard input.
#ifndef PEMFIELDS_FILES_WALK_H_
#define PEMFIELDS_FILES_WALK_H_

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace pemfields::files {

class Folder;

// Why an input is handed over without being opened.
enum class Refusal {
  kNone,
  kDevice,          // NUL, CON and their kind on Windows
  kFolder,          // a folder where a file was looked for
  kNotRegular,      // a FIFO, a device, a socket
  kLinkToFolder,    // a folder argument that is a symbolic link, when links are not followed
  kLinkNotFollowed  // a symbolic link to a folder found in a walk, when links are not followed
};

// One thing to read: a file by its name (UTF-8), or standard input ("-"),
// whose bytes are read once and kept.
struct Input {
  std::string name;
  bool from_stdin = false;
  std::string bytes;  // standard input's bytes
  Refusal refused = Refusal::kNone;
  // The folder a walk for mending found it in, opened, and its name there:
  // what mending opens and replaces it through. Null otherwise.
  std::shared_ptr<const Folder> folder;
  std::string leaf;
};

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
// it returns false: a file as given (whatever its extension; one that exists
// but is no regular file comes with `refused` set), "-" as standard input
// (its bytes not yet read), a folder as its files of `options.extensions`
// in sorted order, then, with `recursive`, its subfolders. A folder already
// read, a symbolic link that leads back into the walk, and a folder that
// cannot be read go to `note`. Returns how many inputs were handed over.
// Only one folder's names are held at a time, so memory does not grow with
// the number of files.
size_t ForEachInput(const std::vector<std::string>& arguments, const WalkOptions& options,
                    const std::function<void(const WalkNote&)>& note, const std::function<bool(Input&)>& visit);

// Up to `limit` bytes of a stream.
std::string ReadAtMost(std::istream& in, size_t limit);

// Why a file cannot be opened to be read; kNone with `system_error` 0 when
// nothing is wrong with it.
struct OpenFailure {
  Refusal refused = Refusal::kNone;
  int system_error = 0;
  std::string reason;  // the library's words when it gives no code
  bool ok() const { return refused == Refusal::kNone && system_error == 0 && reason.empty(); }
};
OpenFailure WhyNotOpened(const std::string& path);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_WALK_H_
