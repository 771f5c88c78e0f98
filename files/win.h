// What the Windows files of this folder share: how folders and files are held, paths in the \\?\ form.
#ifndef PEMFIELDS_FILES_WIN_H_
#define PEMFIELDS_FILES_WIN_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "files/folder.h"
#include "files/open.h"

namespace pemfields::files {

struct Folder::Handle {
  std::wstring path;  // \\?\ form
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileId id;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

struct File::Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info{};  // as opened
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

namespace win {

// The most one ReadFile or WriteFile call is asked to move.
inline constexpr DWORD kMostPerCall = DWORD{1} << 30;

// A full path in the \\?\ form, which has no length limit and takes every
// name as it is.
std::wstring LongForm(const std::filesystem::path& path);

// `name` (UTF-8) in the folder `folder` (\\?\ form).
std::wstring Joined(const std::wstring& folder, const std::string& name);

// Which file the information is of.
FileId IdOfInformation(const BY_HANDLE_FILE_INFORMATION& info);

// Writes all `size` bytes to the handle `file`; false with the last error
// set (ERROR_WRITE_FAULT for a write that took nothing) when it cannot.
bool WriteAll(HANDLE file, const char* bytes, size_t size);

}  // namespace win

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_WIN_H_
