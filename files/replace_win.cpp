// Walking and replacing by handles: folders held without delete sharing, ReplaceFileW.
#include <algorithm>
#include <filesystem>

#include "files/internal.h"
#include "files/replace.h"

namespace pemfields::files {

namespace fs = std::filesystem;

using internal::HandleStream;
using internal::Hold;
using internal::kCopyChunk;
using internal::TempName;

// --- Windows ---------------------------------------------------------------------------

bool WriteAll(void* file, const char* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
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

namespace {

// A full path in the \\?\ form, which has no length limit and takes every
// name as it is.
std::wstring LongForm(const fs::path& path) {
  // Already whole: made absolute or normal, its prefix would be taken for a folder name.
  if (path.native().rfind(L"\\\\?\\", 0) == 0) return path.native();
  std::error_code error;
  fs::path full = fs::absolute(path, error);
  if (error) full = path;
  std::wstring text = full.lexically_normal().wstring();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

std::wstring Joined(const std::wstring& folder, const std::string& name) {
  std::wstring joined = folder;
  if (!joined.empty() && joined.back() != L'\\') joined += L'\\';
  return joined + fs::u8path(name).wstring();
}

}  // namespace

struct Folder::Handle {
  std::wstring path;  // \\?\ form
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileId id;
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::~Folder() = default;

namespace {

// Opens a folder without delete sharing: while held, it cannot be renamed,
// removed or replaced by a link. `no_link` refuses a reparse point.
std::unique_ptr<Folder::Handle> OpenFolderHandle(const std::wstring& path, bool no_link, int& system_error) {
  auto handle = std::make_unique<Folder::Handle>();
  handle->path = path;
  handle->handle =
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle->handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle->handle, &info)) {
    system_error = static_cast<int>(GetLastError());
    return nullptr;
  }
  if (no_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    system_error = ERROR_CANT_RESOLVE_FILENAME;
    return nullptr;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    system_error = ERROR_DIRECTORY;
    return nullptr;
  }
  handle->id = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return handle;
}

}  // namespace

std::shared_ptr<const Folder> Folder::Open(const std::string& path, int& system_error) {
  auto handle = OpenFolderHandle(LongForm(fs::u8path(path.empty() ? "." : path)), false, system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

std::shared_ptr<const Folder> Folder::OpenChild(const std::string& name, int& system_error) const {
  auto handle = OpenFolderHandle(Joined(handle_->path, name), true, system_error);
  return handle ? std::shared_ptr<const Folder>(new Folder(std::move(handle))) : nullptr;
}

std::shared_ptr<const Folder> Folder::OpenParent(const FileId& expected, int& system_error) const {
  const size_t last = handle_->path.find_last_of(L'\\');
  if (last == std::wstring::npos || last < 4) {
    system_error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  auto handle = OpenFolderHandle(handle_->path.substr(0, last), false, system_error);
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
    if (name == "." || name == "..") continue;
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
  } while (FindNextFileW(search, &found));
  const DWORD failure = GetLastError();
  FindClose(search);
  if (failure != ERROR_NO_MORE_FILES) {
    system_error = static_cast<int>(failure);
    return false;
  }
  return true;
}

struct FileToReplace::Source {
  HANDLE handle = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info{};
  FILETIME changed{};
  std::unique_ptr<HandleStream> stream;
  void Close() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  ~Source() { Close(); }
};

namespace {

bool SameInformation(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The change time, which a write, a rename or a new name all move.
FILETIME ChangeTime(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  FILETIME time{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    time.dwLowDateTime = basic.ChangeTime.LowPart;
    time.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
  }
  return time;
}

}  // namespace

Replaced FileToReplace::Open(Checks checks) {
  using Kind = Replaced::Kind;
  source_ = std::make_unique<Source>();
  const std::wstring path = Joined(folder_->handle_->path, name_);
  source_->handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION& info = source_->info;
  if (source_->handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(source_->handle, &info)) {
    return {Kind::kSystemError, static_cast<int>(GetLastError()), 0, {}};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {Kind::kSymbolicLink, 0, 0, {}};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(source_->handle) != FILE_TYPE_DISK) {
    return {Kind::kNotRegular, 0, 0, {}};
  }
  if (checks == Checks::kMend) {
    if (info.nNumberOfLinks > 1) return {Kind::kHardLinks, 0, info.nNumberOfLinks, {}};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return {Kind::kReadOnly, 0, 0, {}};
  }
  source_->changed = ChangeTime(source_->handle);
  source_->stream = std::make_unique<HandleStream>(source_->handle);
  return {};
}

bool FileToReplace::Start(size_t limit, std::string& bytes) {
  bytes.assign(limit, '\0');
  size_t got = 0;
  bool failed = false;
  // A read at an offset moves a synchronous handle's position: the stream's
  // is put back after.
  LARGE_INTEGER stream_at{};
  const LARGE_INTEGER here{};
  SetFilePointerEx(source_->handle, here, &stream_at, FILE_CURRENT);
  while (got < limit) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(got);
    DWORD n = 0;
    if (!ReadFile(source_->handle, bytes.data() + got, static_cast<DWORD>(std::min<size_t>(limit - got, 1u << 30)), &n,
                  &where)) {
      failed = GetLastError() != ERROR_HANDLE_EOF;
      break;
    }
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  SetFilePointerEx(source_->handle, stream_at, nullptr, FILE_BEGIN);
  return !failed;
}

Replaced FileToReplace::Replace(std::string_view head, uint64_t keep_from) {
  using Kind = Replaced::Kind;
  const std::wstring target = Joined(folder_->handle_->path, name_);
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = Joined(folder_->handle_->path, TempName(attempt));
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return {Kind::kNoTemporary, static_cast<int>(GetLastError()), 0, {}};
  Replaced result;
  const auto fail = [&](Replaced why) {
    if (result.kind == Kind::kDone) result = std::move(why);
  };
  const auto ok = [&] { return result.kind == Kind::kDone; };
  const auto system_error = [] { return Replaced{Kind::kSystemError, static_cast<int>(GetLastError()), 0, {}}; };
  if (!WriteAll(file, head.data(), head.size())) fail(system_error());
  std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
  const uint64_t size = (uint64_t{source_->info.nFileSizeHigh} << 32) | source_->info.nFileSizeLow;
  for (uint64_t at = keep_from; ok() && at < size;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(source_->handle, chunk.get(), static_cast<DWORD>(kCopyChunk), &got, &where) &&
        GetLastError() != ERROR_HANDLE_EOF) {
      fail(system_error());
    }
    if (got == 0) break;
    if (!WriteAll(file, chunk.get(), got)) fail(system_error());
    at += got;
  }
  if (ok() && !FlushFileBuffers(file)) fail(system_error());
  if (!CloseHandle(file)) fail(system_error());
  if (ok() && Hold()) Hold()(name_);
  if (ok()) {
    BY_HANDLE_FILE_INFORMATION now{};
    const HANDLE check =
        CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool same =
        check != INVALID_HANDLE_VALUE && GetFileInformationByHandle(check, &now) && SameInformation(now, source_->info);
    if (same) {
      const FILETIME changed = ChangeTime(check);
      same = CompareFileTime(&changed, &source_->changed) == 0;
    }
    if (check != INVALID_HANDLE_VALUE) CloseHandle(check);
    if (!same) fail({Kind::kChanged, 0, 0, {}});
  }
  source_->Close();
  // The system's replace keeps the old file's attributes, ACL and streams.
  if (ok() && !ReplaceFileW(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) fail(system_error());
  if (!ok()) DeleteFileW(temp.c_str());
  return result;
}

FileToReplace::FileToReplace(std::shared_ptr<const Folder> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}
FileToReplace::~FileToReplace() = default;

std::istream& FileToReplace::bytes() {
  if (source_->stream->failed()) source_->stream->setstate(std::ios::badbit);
  return *source_->stream;
}

}  // namespace pemfields::files
