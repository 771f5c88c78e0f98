// Whole-or-nothing file writes on Windows: a temporary file beside the target, moved over it once complete.
#include <algorithm>
#include <cwchar>
#include <filesystem>

#include "files/internal.h"
#include "files/replace.h"
#include "files/write.h"

namespace pemfields::files {

namespace fs = std::filesystem;

using internal::TempPattern;

namespace {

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

}  // namespace

std::string SystemReason(int system_error) { return SystemMessage(static_cast<DWORD>(system_error)); }

std::optional<FileId> IdOf(const std::string& path) {
  const HANDLE handle = CreateFileW(fs::u8path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

namespace {

// Writes into an open handle as a stream.
WriteResult WriteInto(HANDLE file, std::string_view bytes) {
  const DWORD failure = WriteAll(file, bytes.data(), bytes.size()) ? 0 : GetLastError();
  CloseHandle(file);
  if (failure != 0) return {Written::kSystemError, static_cast<int>(failure), {}};
  return {};
}


}  // namespace

WriteResult WriteWhole(const std::string& path, std::string_view bytes, Existing existing,
                       const std::vector<FileId>& inputs) {
  if (internal::IsInput(path, inputs)) return {Written::kIsInput, 0, {}};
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
    if (existing == Existing::kRefuse) return {Written::kExists, 0, {}};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return {Written::kIsFolder, 0, {}};
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) return internal::Overwrite(path, bytes);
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
      return {Written::kSystemError, static_cast<int>(GetLastError()), {}};
    }
  }
  if (file == INVALID_HANDLE_VALUE) return {Written::kNoTemporary, 0, {}};
  DWORD failure = WriteAll(file, bytes.data(), bytes.size()) ? 0 : GetLastError();
  if (failure == 0 && attributes != INVALID_FILE_ATTRIBUTES && !FlushFileBuffers(file)) failure = GetLastError();
  if (!CloseHandle(file) && failure == 0) failure = GetLastError();
  const DWORD flags = existing == Existing::kReplace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (failure == 0 && !MoveFileExW(temp.c_str(), target.c_str(), flags)) failure = GetLastError();
  if (failure != 0) {
    DeleteFileW(temp.c_str());
    if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) return {Written::kExists, 0, {}};
    return {Written::kSystemError, static_cast<int>(failure), {}};
  }
  return {};
}

}  // namespace pemfields::files
