// File access on Windows: share for reading only, so a file another program
// is writing is refused rather than read half-written.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "dump/file.h"
#include "text/errors.h"

namespace pemfields::dump {

namespace {

constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

// The most one ReadFile call is asked for: it takes a 32-bit count.
constexpr DWORD kMostPerRead = DWORD{1} << 30;

}  // namespace

InputFile::InputFile(const char* path) : path_(path), handle_(0) {
  // The host's own names go to the 8-bit API, as they always have.
  HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw text::EFOpenError(path);
  // Only disk files: a console, pipe or device name would block or never
  // end, and no read call refuses them. No size is asked for.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    throw text::EFOpenError(path);
  }
  handle_ = reinterpret_cast<intptr_t>(file);
}

InputFile::~InputFile() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

size_t InputFile::Read(char* buffer, size_t n) {
  // The caller loops for more.
  const DWORD want = n > kMostPerRead ? kMostPerRead : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) {
    throw text::EFOpenError(path_);
  }
  return got;
}

}  // namespace pemfields::dump
