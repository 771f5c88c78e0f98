// Whole-or-nothing file writes: a temporary file beside the target, renamed over it once complete.
#include "cli/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/safe_file.h"

namespace pemfields::cli {

namespace {

namespace fs = std::filesystem;

// "dir/.pemfields-XXXXXX": hidden, in the target's own folder so that the
// rename never crosses file systems, and short and of one length, so that
// every name that can exist there can be written.
fs::path TempPattern(const std::string& path) {
  fs::path folder = fs::u8path(path).parent_path();
  if (folder.empty()) folder = ".";
  return folder / ".pemfields-XXXXXX";
}

#ifdef _WIN32

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

#else

mode_t NewFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

#endif

}  // namespace

std::string SystemReason(int system_error) {
#ifdef _WIN32
  return SystemMessage(static_cast<DWORD>(system_error));
#else
  return std::strerror(system_error);
#endif
}

#ifdef _WIN32

// Writes into an open handle as a stream.
WriteResult WriteInto(HANDLE file, std::string_view bytes) {
  const DWORD failure = WriteAll(file, bytes.data(), bytes.size()) ? 0 : GetLastError();
  CloseHandle(file);
  if (failure != 0) return {Written::kSystemError, static_cast<int>(failure)};
  return {};
}

WriteResult WriteWhole(const std::string& path, std::string_view bytes, Existing existing) {
  const fs::path target = fs::u8path(path);
  // A device (NUL, CON) or a pipe is written into, never replaced.
  const HANDLE device = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (device != INVALID_HANDLE_VALUE) {
    if (GetFileType(device) != FILE_TYPE_DISK) return WriteInto(device, bytes);
    CloseHandle(device);
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (existing == Existing::kRefuse) return {Written::kExists, 0};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return {Written::kIsFolder, 0};
    }
  }
  std::wstring pattern = TempPattern(path).wstring();
  pattern.resize(pattern.size() - 6);
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t letters[7];
    std::swprintf(letters, 7, L"%06u",
                  static_cast<unsigned>(GetCurrentProcessId() * 7919u + GetTickCount() + attempt) % 1000000u);
    temp = pattern + letters;
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return {Written::kSystemError, static_cast<int>(GetLastError())};
    }
  }
  if (file == INVALID_HANDLE_VALUE) return {Written::kNoTemporary, 0};
  DWORD failure = WriteAll(file, bytes.data(), bytes.size()) ? 0 : GetLastError();
  if (failure == 0 && attributes != INVALID_FILE_ATTRIBUTES && !FlushFileBuffers(file)) failure = GetLastError();
  if (!CloseHandle(file) && failure == 0) failure = GetLastError();
  const DWORD flags = existing == Existing::kReplace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (failure == 0 && !MoveFileExW(temp.c_str(), target.c_str(), flags)) failure = GetLastError();
  if (failure != 0) {
    DeleteFileW(temp.c_str());
    if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) return {Written::kExists, 0};
    return {Written::kSystemError, static_cast<int>(failure)};
  }
  return {};
}

#else

// Whether a link at `path` leads through the process's own descriptors
// (/dev/stdout is /proc/self/fd/1): whatever is behind it belongs to the
// caller's redirection, not to a name the tool may replace.
bool LeadsToADescriptor(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    char target[4096];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string next(target, static_cast<size_t>(n));
    if (next.rfind("/proc/", 0) == 0 || next.rfind("/dev/fd/", 0) == 0) return true;
    if (next[0] != '/') next = (fs::path(at).parent_path() / next).string();
    at = next;
  }
  return false;
}

WriteResult WriteInto(const std::string& path, std::string_view bytes) {
  // Appending: a file behind a redirection keeps what is already there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {Written::kSystemError, errno};
  int failure = WriteAll(fd, bytes.data(), bytes.size()) ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return {Written::kSystemError, failure};
  return {};
}

WriteResult WriteWhole(const std::string& path, std::string_view bytes, Existing existing) {
  // A device, FIFO or socket, or a link to one, is written into as a
  // stream, never replaced: replacing /dev/null would cost the machine it.
  struct stat followed;
  if (::stat(path.c_str(), &followed) == 0 &&
      (!(S_ISREG(followed.st_mode) || S_ISDIR(followed.st_mode)) || LeadsToADescriptor(path))) {
    return WriteInto(path, bytes);
  }
  struct stat old;
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (exists) {
    if (existing == Existing::kRefuse) return {Written::kExists, 0};
    if (S_ISDIR(old.st_mode)) return {Written::kIsFolder, 0};
  }
  std::string temp = TempPattern(path).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return {Written::kSystemError, errno};
  int failure = 0;
  const mode_t mode = exists && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd, mode) != 0) failure = errno;
  if (failure == 0 && !WriteAll(fd, bytes.data(), bytes.size())) failure = errno;
  // Replacing a file: its new bytes reach the disk before its name moves.
  if (failure == 0 && exists && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) {
    if (existing == Existing::kReplace) {
      if (::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    } else if (::link(temp.c_str(), path.c_str()) != 0) {
      // link() never replaces anything, a dangling link included. Where the
      // file system has no hard links, the check above has to do.
      failure = errno;
      if (failure != EEXIST && ::lstat(path.c_str(), &old) != 0) {
        failure = ::rename(temp.c_str(), path.c_str()) != 0 ? errno : 0;
      }
    }
  }
  ::unlink(temp.c_str());  // after link(), or after a failure; gone already after rename()
  if (failure == EEXIST) return {Written::kExists, 0};
  if (failure != 0) return {Written::kSystemError, failure};
  return {};
}

#endif

}  // namespace pemfields::cli
