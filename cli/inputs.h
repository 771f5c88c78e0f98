// What the tool reads: file and folder arguments, and standard input.
#ifndef PEMFIELDS_CLI_INPUTS_H_
#define PEMFIELDS_CLI_INPUTS_H_

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace pemfields::cli {

class Folder;

// One thing to read: a file by its name (UTF-8), or standard input ("-"),
// whose bytes are read once and kept.
struct Input {
  std::string name;
  bool from_stdin = false;
  std::string bytes;    // standard input's bytes
  std::string refused;  // why it is not opened at all ("not a regular file"); empty for an input to read
  // The folder a walk for mending found it in, opened, and its name there:
  // what mending opens and replaces it through. Null otherwise.
  std::shared_ptr<const Folder> folder;
  std::string leaf;
};

// Which files a folder gives.
enum class FolderFiles {
  kListings,      // extension PEM, as the plug-in serves them
  kCertificates,  // .pem .crt .cer .der .csr .req, what --listing reads
};

struct WalkOptions {
  bool recursive = false;
  FolderFiles files = FolderFiles::kListings;
  // Whether symbolic links to folders are walked into. Mending never does:
  // a link, named or found, is handed over refused, and each file comes
  // with its opened folder.
  bool follow_links = true;
};

// Hands `visit` the inputs the arguments name, in order, and stops early when
// it returns false: a file as given (whatever its extension; one that exists
// but is no regular file comes with `refused` set), "-" as standard input
// (its bytes not yet read), a folder as its files of `options.files` (any
// case) in sorted order, then, with `recursive`, its subfolders. A folder
// already read, or a symbolic link that leads back into the walk, is noted on
// `err` and skipped; a folder that cannot be read is reported there and sets
// `failed`. Returns how many inputs were handed over. Only one folder's names
// are held at a time, so memory does not grow with the number of files.
size_t ForEachInput(const std::vector<std::string>& arguments, const WalkOptions& options, std::ostream& err,
                    bool& failed, const std::function<bool(Input&)>& visit);

// Up to `limit` bytes of a stream.
std::string ReadAtMost(std::istream& in, size_t limit);

// Why a file cannot be opened as a listing, as the system says it:
// "No such file or directory", "is a directory", "not a regular file".
// Empty when nothing is wrong with it.
std::string OpenFailureReason(const std::string& path);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_INPUTS_H_
