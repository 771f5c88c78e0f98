// pemfields: the fields of certificate listings, and listings made from certificates.
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>

#include <csignal>
#endif

#include "cli/run.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes in and out as they are: no CR LF translation of listings or CSV.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#else
  // A closed pipe is a write error the tool ends on quietly (status 3), the
  // same whether or not the caller left SIGPIPE ignored.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const pemfields::cli::Streams io{std::cin, isatty(fileno(stdin)) != 0, std::cout, std::cerr};
  return pemfields::cli::Run(argc, argv, io);
}
