// Opening inputs on Windows: one CreateFileW that reads nothing and waits for nothing, then the handle decides.
#include <algorithm>
#include <filesystem>

#include "files/open.h"
#include "files/open_internal.h"
#include "files/win.h"

namespace pemfields::files {

namespace fs = std::filesystem;

File::File(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
File::~File() = default;

bool File::Read(char* bytes, size_t size, size_t& got, int& system_error) {
  DWORD n = 0;
  got = 0;
  if (!ReadFile(handle_->handle, bytes, static_cast<DWORD>(std::min<size_t>(size, win::kMostPerCall)), &n, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return true;
    system_error = static_cast<int>(GetLastError());
    return false;
  }
  got = n;
  return true;
}

bool File::ReadAt(uint64_t offset, char* bytes, size_t size, size_t& got, int& system_error) {
  // A read at an offset moves a synchronous handle's position: it is put back after.
  LARGE_INTEGER stream_at{};
  const LARGE_INTEGER here{};
  SetFilePointerEx(handle_->handle, here, &stream_at, FILE_CURRENT);
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  got = 0;
  bool ok = true;
  if (!ReadFile(handle_->handle, bytes, static_cast<DWORD>(std::min<size_t>(size, win::kMostPerCall)), &n, &where)) {
    ok = GetLastError() == ERROR_HANDLE_EOF;
    if (!ok) system_error = static_cast<int>(GetLastError());
  } else {
    got = n;
  }
  SetFilePointerEx(handle_->handle, stream_at, nullptr, FILE_BEGIN);
  return ok;
}

bool File::Rewind(int& system_error) {
  const LARGE_INTEGER start{};
  if (SetFilePointerEx(handle_->handle, start, nullptr, FILE_BEGIN)) return true;
  system_error = static_cast<int>(GetLastError());
  return false;
}

FileId File::Id() const { return win::IdOfInformation(handle_->info); }

uint64_t File::Size() const { return (uint64_t{handle_->info.nFileSizeHigh} << 32) | handle_->info.nFileSizeLow; }

uint64_t File::Links() const { return handle_->info.nNumberOfLinks; }

bool File::ReadOnly() const { return (handle_->info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0; }

// Replacing keeps the security descriptor as it is; the folder's write
// permission decides.
bool File::Mine() const { return true; }

void internal::OpenFile(const Input& input, Links links, Opened& opened) {
  // A name given is opened as written, so that NUL and CON are the devices
  // they name; a file found in a walk, in its opened folder.
  const std::wstring path =
      input.folder ? win::Joined(opened.folder->handle().path, opened.leaf) : fs::u8path(input.name).wstring();
  const auto open = [&](DWORD flags) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  };
  auto handle = std::make_unique<File::Handle>();
  handle->handle = open(FILE_FLAG_OPEN_REPARSE_POINT);
  BY_HANDLE_FILE_INFORMATION& info = handle->info;
  const auto known = [&] {
    if (handle->handle == INVALID_HANDLE_VALUE) {
      opened.system_error = static_cast<int>(GetLastError());
      return false;
    }
    if (GetFileType(handle->handle) != FILE_TYPE_DISK) {
      opened.refused = Refusal::kDevice;
      return false;
    }
    if (!GetFileInformationByHandle(handle->handle, &info)) {
      opened.system_error = static_cast<int>(GetLastError());
      return false;
    }
    return true;
  };
  if (!known()) return;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (links == Links::kRefuse) {
      opened.refused = Refusal::kSymbolicLink;
      return;
    }
    opened.through_link = true;
    CloseHandle(handle->handle);
    handle->handle = open(0);
    if (!known()) return;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    opened.refused = Refusal::kFolder;
    return;
  }
  opened.file = std::make_unique<File>(std::move(handle));
}

}  // namespace pemfields::files
