// What the tool reads: file and folder arguments, and standard input.
#ifndef PEMFIELDS_CLI_INPUTS_H_
#define PEMFIELDS_CLI_INPUTS_H_

#include <istream>
#include <string>
#include <vector>

namespace pemfields::cli {

// One thing to read: a file by its name, or standard input ("-"), whose
// bytes are read once and kept.
struct Input {
  std::string name;
  bool from_stdin = false;
  std::string bytes;  // standard input's bytes
};

// The inputs the arguments name, in order: a file as given (whatever its
// extension), a folder as the files in it the plug-in would serve (extension
// PEM, any case) in sorted order, descending into subfolders when
// `recursive`. A folder that cannot be read, or one reached again through a
// symbolic link, is reported in `problems` and skipped.
std::vector<Input> ExpandInputs(const std::vector<std::string>& arguments, bool recursive,
                                std::vector<std::string>& problems);

// Up to `limit` bytes of a stream.
std::string ReadAtMost(std::istream& in, size_t limit);

// Why a file cannot be opened as a listing, as the system says it:
// "No such file or directory", "is a directory", "not a regular file".
// Empty when nothing is wrong with it.
std::string OpenFailureReason(const std::string& path);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_INPUTS_H_
