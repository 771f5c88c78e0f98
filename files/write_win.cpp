// Whole-or-nothing file writes on Windows: a temporary file beside the target, moved over it once complete.
#include <algorithm>
#include <filesystem>

#include "files/replace.h"
#include "files/temp_name.h"
#include "files/win.h"
#include "files/write.h"
#include "files/write_internal.h"

namespace pemfields::files {

namespace fs = std::filesystem;

namespace {

// Writes into an open handle as a stream.
WriteResult WriteInto(HANDLE file, std::string_view bytes) {
  // The error is read before CloseHandle runs, since that call may set the last error again.
  const DWORD failure = win::WriteAll(file, bytes.data(), bytes.size()) ? 0 : GetLastError();
  CloseHandle(file);
  if (failure != 0) return {Written::kSystemError, static_cast<int>(failure), {}};
  return {};
}

}  // namespace

// The Chosen argument is unnamed: on Windows the same steps run whether the user or a folder chose
// the name.
WriteResult WriteWhole(const std::string& path, std::string_view bytes, Existing existing,
                       const std::vector<FileId>& inputs, Chosen) {
  // IsInput is false for an empty id, so a path that yields no id goes on to the checks below.
  if (internal::IsInput(IdOf(path), inputs)) return {Written::kIsInput, 0, {}};
  const fs::path target = fs::u8path(path);
  // A device (NUL, CON) or a pipe is written into, never replaced.
  const HANDLE device = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  // OPEN_EXISTING makes the open fail where nothing stands; only a handle that did open is asked
  // for its type.
  if (device != INVALID_HANDLE_VALUE) {
    // Anything other than a disk file, such as a character device or a pipe, goes to WriteInto,
    // which closes the handle. A disk file's handle is closed here, and the path goes on to be
    // replaced whole.
    if (GetFileType(device) != FILE_TYPE_DISK) return WriteInto(device, bytes);
    CloseHandle(device);
  }
  // Read once, this value decides every later branch: refusal, folder, Overwrite, flushing and the
  // made flag.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (existing == Existing::kRefuse) return {Written::kExists, 0, {}};
    // A folder that is also a reparse point is not refused here; it goes on to the move below, as
    // a link does.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return {Written::kIsFolder, 0, {}};
    }
  }
  int opened = 0;
  std::string leaf;
  // The folder is opened only after the checks above. On failure, `opened` holds the system's
  // error.
  const auto folder = Folder::OpenHolding(path, leaf, opened);
  if (!folder) return {Written::kSystemError, opened, {}};
  // Only a plain file, neither a folder nor a reparse point, goes to Overwrite.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    return internal::Overwrite(folder, leaf, bytes);
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temp;
  // Up to 100 temporary names are tried. CREATE_NEW fails with ERROR_FILE_EXISTS on a name already
  // taken, and only that error leads to another try; any other error ends the write.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = win::Joined(folder->handle().path, TempName());
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return {Written::kSystemError, static_cast<int>(GetLastError()), {}};
    }
  }
  // All 100 names were taken: kNoTemporary, with no system error.
  if (file == INVALID_HANDLE_VALUE) return {Written::kNoTemporary, 0, {}};
  DWORD failure = win::WriteAll(file, bytes.data(), bytes.size()) ? 0 : GetLastError();
  // The file is flushed only when something already stood at the path, so the new bytes reach the
  // disk before the move replaces it.
  if (failure == 0 && attributes != INVALID_FILE_ATTRIBUTES && !FlushFileBuffers(file)) failure = GetLastError();
  if (!CloseHandle(file) && failure == 0) failure = GetLastError();
  // With Existing::kRefuse the flag is 0, so a name made meanwhile makes the move fail with an
  // exists error, which is mapped to kExists below.
  const DWORD flags = existing == Existing::kReplace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (failure == 0 && !MoveFileExW(temp.c_str(), target.c_str(), flags)) failure = GetLastError();
  if (failure != 0) {
    // The temporary file exists on every path that reaches here, and it is deleted whatever the
    // failure.
    DeleteFileW(temp.c_str());
    if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) return {Written::kExists, 0, {}};
    return {Written::kSystemError, static_cast<int>(failure), {}};
  }
  WriteResult made;
  // The file counts as made only when nothing stood at the path before, which is what RemoveMade
  // relies on.
  made.made = attributes == INVALID_FILE_ATTRIBUTES;
  return made;
}

// The folder is held without delete sharing: its path leads to it alone
// while it is open.
WriteResult WriteWholeIn(const std::shared_ptr<const Folder>& folder, const std::string& leaf, std::string_view bytes,
                         Existing existing, const std::vector<FileId>& inputs, Chosen chosen) {
  return WriteWhole(fs::path(win::Joined(folder->handle().path, leaf)).u8string(), bytes, existing, inputs, chosen);
}

void RemoveMade(const std::shared_ptr<const Folder>& folder, const std::string& leaf) {
  DeleteFileW(win::Joined(folder->handle().path, leaf).c_str());
}

}  // namespace pemfields::files
