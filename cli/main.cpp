// pemfields: the fields of certificate listings, and listings made from certificates.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/command_line.h"
#define isatty _isatty
#define fileno _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdlib>

#include "cli/manual.h"
#include "cli/run.h"

namespace {

#ifdef _WIN32
std::string Utf8(const wchar_t* wide, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring Wide(const std::string& text) {
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(size > 0 ? static_cast<size_t>(size) : 0, L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
  return wide;
}

// The names matching a wildcard argument, as the system's own search finds them.
std::vector<std::string> MatchingNames(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search =
      ::FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name.c_str(), static_cast<int>(name.size())));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

// Standard output or error when it is a console: text goes out through
// WriteConsoleW as UTF-16, so UTF-8 names show right whatever the console's
// code page. Files and pipes get the bytes as they are.
class ConsoleOutput : public std::streambuf {
 public:
  explicit ConsoleOutput(HANDLE console) : console_(console) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~ConsoleOutput() override { Flush(true); }
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (!Flush(false)) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush(true) ? 0 : -1; }

 private:
  // Writes the whole characters buffered; a character the buffer's end cut
  // waits for its other bytes unless `all`.
  bool Flush(bool all) {
    const size_t size = static_cast<size_t>(pptr() - pbase());
    size_t whole = size;
    if (!all) {
      for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(buffer_[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) whole = size - back;
        break;
      }
    }
    const std::wstring text = Wide(std::string(buffer_, whole));
    for (size_t done = 0; done < text.size();) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 8192));
      if (!::WriteConsoleW(console_, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
      done += written;
    }
    std::copy(buffer_ + whole, buffer_ + size, buffer_);
    setp(buffer_, buffer_ + sizeof buffer_);
    pbump(static_cast<int>(size - whole));
    return true;
  }

  HANDLE console_;
  char buffer_[4096];
};

// A console's own writer for the stream when its handle is a console.
std::optional<ConsoleOutput> ForConsole(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !::GetConsoleMode(handle, &mode)) return std::nullopt;
  return std::optional<ConsoleOutput>(std::in_place, handle);
}
#endif

// The columns of the terminal standard output is, or 0 when it is none.
int TerminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO console;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &console)) return 0;
  return console.srWindow.Right - console.srWindow.Left + 1;
#else
  winsize size{};
  if (isatty(STDOUT_FILENO) == 0 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
#endif
}

int RunTool(int argc, const char* const* argv) {
#ifdef _WIN32
  // Bytes in and out as they are: no CR LF translation of listings or CSV,
  // and messages end their lines as output does.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::optional<ConsoleOutput> console_out = ForConsole(STD_OUTPUT_HANDLE);
  std::optional<ConsoleOutput> console_err = ForConsole(STD_ERROR_HANDLE);
  std::ostream out(console_out ? &*console_out : std::cout.rdbuf());
  std::ostream err(console_err ? &*console_err : std::cerr.rdbuf());
#else
  // A closed pipe is a write error the tool ends on quietly, the same
  // whether or not the caller left SIGPIPE ignored.
  std::signal(SIGPIPE, SIG_IGN);
  // A mend's read lease is broken with SIGIO, whose default ends the
  // process: the lease itself is asked whether it still holds.
  std::signal(SIGIO, SIG_IGN);
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
#endif
  const pemfields::cli::Streams io{std::cin, isatty(fileno(stdin)) != 0, out, err,
                                   pemfields::cli::HelpWidth(TerminalColumns(), std::getenv("COLUMNS"))};
  const int status = pemfields::cli::Run(argc, argv, io);
  err.flush();
  return status;
}

}  // namespace

#ifdef _WIN32
// Windows hands a program its command line as one UTF-16 string, and cmd and
// PowerShell leave wildcards in it: the tool splits it and expands them as a
// program built with the C runtime's expansion does, a quoted * or ? kept as
// written. Inside, every name is UTF-8.
int wmain(int, wchar_t**) {
  const wchar_t* line = ::GetCommandLineW();
  const std::vector<std::string> arguments = pemfields::cli::ExpandWildcards(
      pemfields::cli::SplitCommandLine(Utf8(line, static_cast<int>(std::wcslen(line)))), MatchingNames);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return RunTool(static_cast<int>(arguments.size()), argv.data());
}
#else
int main(int argc, char** argv) { return RunTool(argc, argv); }
#endif
