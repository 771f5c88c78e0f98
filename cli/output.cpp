// Standard output watched: the bytes handed on at once, and the system's code kept when they cannot be.
#include "cli/output.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <winerror.h>
#endif

namespace pemfields::cli {

namespace {

void ClearErrors() {
  errno = 0;
#ifdef _WIN32
  _doserrno = 0;
#endif
}

}  // namespace

WatchedOutput::WatchedOutput(std::streambuf* sink) : sink_(sink) { setp(buffer_, buffer_ + sizeof buffer_); }

WatchedOutput::int_type WatchedOutput::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int WatchedOutput::sync() { return Drain() ? 0 : -1; }

bool WatchedOutput::Drain() {
  if (failed_) return false;
  const std::streamsize size = pptr() - pbase();
  ClearErrors();
  if (size > 0 && sink_->sputn(pbase(), size) != size) return Fail();
  setp(buffer_, buffer_ + sizeof buffer_);
  ClearErrors();
  if (sink_->pubsync() != 0) return Fail();
  return true;
}

bool WatchedOutput::Fail() {
  failed_ = true;
  error_ = errno;
#ifdef _WIN32
  // The C runtime words a pipe closed by its reader as EINVAL; the
  // system's own code tells it apart (Windows says "being closed", Wine
  // "not connected").
  if (_doserrno == ERROR_BROKEN_PIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_PIPE_NOT_CONNECTED) {
    error_ = EPIPE;
  }
#endif
  return false;
}

}  // namespace pemfields::cli
