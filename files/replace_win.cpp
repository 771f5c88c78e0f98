// Replacing on Windows: a new file made whole beside the old one, then the system's replace call.
#include <algorithm>
#include <filesystem>

#include "files/replace.h"
#include "files/replace_source.h"
#include "files/temp_name.h"
#include "files/win.h"

namespace pemfields::files {

using internal::Hold;
using win::Joined;

namespace {

// True only when both describe the same file on the same volume with the same size and last write
// time, so the name still leads to the file that was read, unwritten since.
bool SameInformation(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The change time, which a write, a rename or a new name all move.
uint64_t ChangeTime(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  // Gives 0 when the basic information cannot be read.
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return 0;
  return static_cast<uint64_t>(basic.ChangeTime.QuadPart);
}

}  // namespace

FileToReplace::Source::~Source() = default;

namespace internal {

// No lease is taken on Windows: only the change time at open is recorded, for Replace to compare
// just before replacing.
Replaced Begin(FileToReplace::Source& source) {
  source.changed_time = ChangeTime(source.opened.file->handle().handle);
  return {};
}

}  // namespace internal

Replaced FileToReplace::Replace(std::string_view head, uint64_t keep_from) {
  using Kind = Replaced::Kind;
  const std::wstring& folder = source_->opened.folder->handle().path;
  const std::string& name = source_->opened.leaf;
  const std::wstring target = Joined(folder, name);
  const HANDLE source = source_->opened.file->handle().handle;
  const BY_HANDLE_FILE_INFORMATION& old = source_->opened.file->handle().info;
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  // CREATE_NEW fails on a name already taken, so each clash draws a fresh name, up to 100 tries;
  // any other error ends the tries at once.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = Joined(folder, TempName());
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return {Kind::kNoTemporary, static_cast<int>(GetLastError()), 0, {}};
  Replaced result;
  // Only the first failure is kept, while later steps still close and delete the new file.
  const auto fail = [&](Replaced why) {
    if (result.kind == Kind::kDone) result = std::move(why);
  };
  const auto ok = [&] { return result.kind == Kind::kDone; };
  const auto system_error = [] { return Replaced{Kind::kSystemError, static_cast<int>(GetLastError()), 0, {}}; };
  if (!win::WriteAll(file, head.data(), head.size())) fail(system_error());
  const uint64_t size = (uint64_t{old.nFileSizeHigh} << 32) | old.nFileSizeLow;
  // The room covers only the bytes kept: size 3 MiB and keep_from 1 MiB leave 2 MiB, copied
  // through a 1 MiB chunk; std::min makes a keep_from past the end give 0.
  const internal::CopyRoom chunk = internal::RoomToCopy(size - std::min(size, keep_from));
  for (uint64_t at = keep_from; ok() && at < size;) {
    // Each read names its own offset, so the copy does not depend on the handle's file position.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(source, chunk.bytes, static_cast<DWORD>(chunk.size), &got, &where) &&
        GetLastError() != ERROR_HANDLE_EOF) {
      fail(system_error());
    }
    // Zero bytes means the file ended before its size at open, so copying stops.
    if (got == 0) break;
    if (!win::WriteAll(file, chunk.bytes, got)) fail(system_error());
    at += got;
  }
  if (ok() && !FlushFileBuffers(file)) fail(system_error());
  if (!CloseHandle(file)) fail(system_error());
  if (ok() && Hold()) Hold()(name);
  // The name is opened again without following a reparse point; a different file, size, write time
  // or change time means it changed since it was read.
  if (ok()) {
    BY_HANDLE_FILE_INFORMATION now{};
    const HANDLE check =
        CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool same = check != INVALID_HANDLE_VALUE && GetFileInformationByHandle(check, &now) && SameInformation(now, old);
    if (same) {
      same = ChangeTime(check) == source_->changed_time;
    }
    if (check != INVALID_HANDLE_VALUE) CloseHandle(check);
    if (!same) fail({Kind::kChanged, 0, 0, {}});
  }
  // The old file's handles are closed before the system replaces it.
  source_->stream.reset();
  source_->opened.file.reset();
  // The system's replace keeps the old file's attributes, ACL and streams.
  if (ok() && !ReplaceFileW(target.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) fail(system_error());
  // On any failure the new file is removed and the old one stays.
  if (!ok()) DeleteFileW(temp.c_str());
  return result;
}

}  // namespace pemfields::files
