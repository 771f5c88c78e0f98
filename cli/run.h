// The pemfields tool as a function, so that tests run it without a process.
#ifndef PEMFIELDS_CLI_RUN_H_
#define PEMFIELDS_CLI_RUN_H_

#include <cstddef>
#include <istream>
#include <ostream>

#include "cli/common.h"

namespace pemfields::cli {

// Where the tool reads and writes; standard input is read when it is named
// as "-", or when no input is named and it is not a terminal.
struct Streams {
  std::istream& in;
  bool in_is_terminal;
  std::ostream& out;
  std::ostream& err;
  // The columns --help fills (HelpWidth).
  size_t help_width = 80;
};

// Runs the tool; returns one of the statuses above.
int Run(int argc, const char* const* argv, const Streams& io);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_RUN_H_
