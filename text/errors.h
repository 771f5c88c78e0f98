// The error classes every service throws, each with its message.
#ifndef PEMFIELDS_TEXT_ERRORS_H_
#define PEMFIELDS_TEXT_ERRORS_H_

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace pemfields::text {

// The root of every error the readers raise; carries the message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  // The whole message, bytes after a zero byte included (the tool shows them).
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A text that is no integer, or numbers that make no date.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  static EConvertError NotAnInteger(std::string_view text);
  static EConvertError InvalidDate();
};

// A line asked for that the listing does not have.
class EStringListError : public Exception {
 public:
  explicit EStringListError(int index);
  // The line asked for, counted from 0.
  int index() const noexcept { return index_; }

 private:
  int index_;
};

// A file that cannot be read as a request reads it: it cannot be opened or
// read (EFOpenError), or its needed lines run past the bound.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
  // A listing whose needed lines run past the `bound` bytes a request holds.
  static EStreamError LineTooLong(std::string_view file_name, size_t bound);
};

// A file whose encoded block starts on a line the fields read: there is no
// listing before it (a bare certificate, a key), so no field can be read.
class ENoListing : public Exception {
 public:
  // `label` as the BEGIN line has it ("CERTIFICATE"); `line` counted from 0.
  ENoListing(std::string_view label, int line);
  // The line the block starts on.
  int line() const noexcept { return line_; }

 private:
  int line_;
};

// A file that cannot be opened (or read) as a listing.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(std::string_view file_name);
};

// The same errors thrown from a function of their own, kept out of line:
// a hot path that calls one holds no exception object in its own frame, so
// it needs no stack guard and no room for one.
[[noreturn]] void ThrowOpenError(std::string_view file_name);
[[noreturn]] void ThrowNoLine(int index);
[[noreturn]] void ThrowInvalidDate();
[[noreturn]] void ThrowNotAnInteger(std::string_view text);

}  // namespace pemfields::text

#endif  // PEMFIELDS_TEXT_ERRORS_H_
