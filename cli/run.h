// The pemfields tool as a function, so that tests run it without a process.
#ifndef PEMFIELDS_CLI_RUN_H_
#define PEMFIELDS_CLI_RUN_H_

#include <istream>
#include <ostream>

namespace pemfields::cli {

// Exit statuses.
enum Status : int {
  kOk = 0,           // every field of every input was read (or every listing written)
  kFailed = 1,       // a field, file or folder could not be read, or a listing not written
  kUsage = 2,        // the arguments are wrong
  kOutputError = 3,  // standard output could not be written
};

// Where the tool reads and writes; standard input is read when it is named
// as "-", or when no input is named and it is not a terminal.
struct Streams {
  std::istream& in;
  bool in_is_terminal;
  std::ostream& out;
  std::ostream& err;
};

// Runs the tool; returns one of the statuses above.
int Run(int argc, const char* const* argv, const Streams& io);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_RUN_H_
