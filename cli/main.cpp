// pemfields: the fields of certificate listings, and listings made from certificates.
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>

#include <csignal>
#endif

#include "cli/run.h"

namespace {

int RunTool(int argc, const char* const* argv) {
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

}  // namespace

#ifdef _WIN32
// Windows passes the arguments as UTF-16; the narrow ones hold only what the
// code page can spell ("тест.pem" arrives as "????.pem"). Inside, every
// name is UTF-8.
int wmain(int argc, wchar_t** wide_argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(size > 0 ? static_cast<size_t>(size) : 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, argument.data(), size, nullptr, nullptr);
    argument.resize(argument.size() - 1);  // the terminator
    arguments.push_back(std::move(argument));
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return RunTool(argc, argv.data());
}
#else
int main(int argc, char** argv) { return RunTool(argc, argv); }
#endif
