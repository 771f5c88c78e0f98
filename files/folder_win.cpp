// Folders by handle on Windows: held without delete sharing, reached in the \\?\ form.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "files/folder.h"
#include "files/win.h"

namespace pemfields::files {

namespace fs = std::filesystem;

namespace win {

std::wstring LongForm(const fs::path& path) {
  // Already whole: made absolute or normal, its prefix would be taken for a folder name.
  if (path.native().rfind(L"\\\\?\\", 0) == 0) return path.native();
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  // When the absolute form cannot be found, the path as given is normalised instead.
  if (error) full = path;
  std::wstring text = full.lexically_normal().wstring();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

// Adds one backslash unless the folder already ends in one; an empty folder gets no separator, and
// the name is converted from UTF-8.
std::wstring Joined(const std::wstring& folder, const std::string& name) {
  std::wstring joined = folder;
  if (!joined.empty() && joined.back() != L'\\') joined += L'\\';
  return joined + fs::u8path(name).wstring();
}

FileId IdOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  // The file index is joined from its high and low halves into one 64-bit value, and the volume
  // serial stands as the device.
  return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace win

using win::Joined;
using win::LongForm;

Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::~Folder() = default;

namespace {

// Opens a folder without delete sharing: while held, it cannot be renamed,
// removed or replaced by a link. `no_link` refuses a reparse point.
std::unique_ptr<Folder::Handle> OpenFolderHandle(const std::wstring& path, bool no_link, int& system_error) {
  auto handle = std::make_unique<Folder::Handle>();
  // The path is kept so that OpenChild, MakeChild, List and OpenParent can reach names beneath
  // this folder.
  handle->path = path;
  // Sharing is granted for read and write but not for delete, which is what holds the folder in
  // place; FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened at all, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target.
  handle->handle =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle->handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle->handle, &info)) {
    system_error = static_cast<int>(GetLastError());
    return nullptr;
  }
  // With no_link set, the object opened is the reparse point itself, so its own attribute shows
  // whether it is a link.
  if (no_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    system_error = ERROR_CANT_RESOLVE_FILENAME;
    return nullptr;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    system_error = ERROR_DIRECTORY;
    return nullptr;
  }
  handle->id = win::IdOfInformation(info);
  return handle;
}

}  // namespace

std::shared_ptr<const Folder> Folder::Open(const std::string& path, int& system_error) {
  auto handle = OpenFolderHandle(LongForm(fs::u8path(path.empty() ? "." : path)), false, system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

std::shared_ptr<const Folder> Folder::OpenChild(const std::string& name, int& system_error) const {
  // The name is joined onto the held folder's long path; because the held folder cannot be
  // renamed, that path keeps naming the same folder.
  auto handle = OpenFolderHandle(Joined(handle_->path, name), true, system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

std::shared_ptr<const Folder> Folder::MakeChild(const std::string& name, int& system_error) const {
  // A name made in the folder held open, which cannot be renamed meanwhile.
  if (!CreateDirectoryW(Joined(handle_->path, name).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    system_error = static_cast<int>(GetLastError());
    return nullptr;
  }
  return OpenChild(name, system_error);
}

std::shared_ptr<const Folder> Folder::OpenParent(const FileId& expected, int& system_error) const {
  // The last component is cut off as text: "\\?\C:\a" has its last backslash at index 6 and gives
  // "\\?\C:", while "\\?\C:" has its last backslash at index 3, inside the prefix, and has no
  // parent.
  const size_t last = handle_->path.find_last_of(L'\\');
  if (last == std::wstring::npos || last < 4) {
    system_error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  auto handle = OpenFolderHandle(handle_->path.substr(0, last), false, system_error);
  // An identity mismatch reports ERROR_PATH_NOT_FOUND, as the POSIX version reports ENOENT.
  if (handle && !(handle->id == expected)) {
    system_error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

FileId Folder::Id() const { return handle_->id; }

bool Folder::List(std::vector<Entry>& entries, int& system_error) const {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Joined(handle_->path, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    system_error = static_cast<int>(GetLastError());
    return false;
  }
  do {
    const std::string name = fs::path(found.cFileName).u8string();
    // In a do-while loop, continue goes to the condition, so FindNextFileW still runs for skipped
    // entries.
    if (name == "." || name == "..") continue;
    // The flags are the entry's own attributes: a link to a folder has both set, and a link to a
    // file has only the link flag.
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
  } while (FindNextFileW(search, &found));
  // The loop ends when FindNextFileW fails, and ERROR_NO_MORE_FILES is the normal end of the
  // listing.
  const DWORD failure = GetLastError();
  FindClose(search);
  if (failure != ERROR_NO_MORE_FILES) {
    system_error = static_cast<int>(failure);
    return false;
  }
  return true;
}

// The system's replace call decides; what access checks say ahead of it may differ.
bool Folder::Writable() const { return true; }

namespace win {

// WriteFile takes a DWORD count, so writing goes in chunks of at most kMostPerCall, looping over
// partial writes; a write of zero bytes sets ERROR_WRITE_FAULT and stops, so the loop cannot spin
// and the caller still finds a code.
bool WriteAll(HANDLE file, const char* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, kMostPerCall));
    if (!WriteFile(file, bytes, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace win

namespace {

// A missing message falls back to "error " and the number; trailing newlines, carriage returns and
// full stops are trimmed, so "Access is denied.\r\n" becomes "Access is denied".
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

// A code the C library has words for gets those, as on every other
// system ("No such file or directory"); the rest, the system's own.
std::string SystemReason(int system_error) {
  // default_error_condition maps a system code that has an errno equivalent onto the generic
  // category.
  const std::error_condition condition = std::system_category().default_error_condition(system_error);
  if (condition.category() == std::generic_category()) return condition.message();
  return SystemMessage(static_cast<DWORD>(system_error));
}

bool NoSpaceLeft(int system_error) { return system_error == ERROR_DISK_FULL || system_error == ERROR_HANDLE_DISK_FULL; }

namespace {

// Only disk files give an identity; a console or pipe handle gives none.
std::optional<FileId> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info)) {
    return std::nullopt;
  }
  return win::IdOfInformation(info);
}

}  // namespace

// Windows finds a file's identity only through a handle: one opened for no
// access at all, which reads nothing and waits for nothing.
std::optional<FileId> IdOf(const std::string& path) {
  // Access 0 with all three share modes avoids conflicting with other openers; no
  // FILE_FLAG_OPEN_REPARSE_POINT means links are followed, and FILE_FLAG_BACKUP_SEMANTICS admits
  // folders too.
  const HANDLE handle = CreateFileW(fs::u8path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const std::optional<FileId> id = IdOfHandle(handle);
  // The handle is closed only when it was opened.
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return id;
}

std::optional<FileId> StandardInputId() { return IdOfHandle(GetStdHandle(STD_INPUT_HANDLE)); }

}  // namespace pemfields::files
