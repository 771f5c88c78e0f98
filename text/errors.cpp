// Each error class builds its message here and nowhere else.
#include "text/errors.h"

namespace pemfields::text {

namespace {

std::string NoListingMessage(std::string_view label, int line) {
  // The label is the file's own text: only its first printable ASCII bytes,
  // in lower case, as the message reads ("the certificate block").
  constexpr size_t kMaxLabel = 40;
  std::string name;
  for (const char c : label.substr(0, kMaxLabel)) {
    if (c < ' ' || c > '~') break;
    name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // An empty label, or one whose first byte is not printable, still gives a readable phrase.
  if (name.empty()) name = "encoded";
  return "no listing before the " + name + " block at line " + std::to_string(line);
}

}  // namespace

// The text is quoted exactly as given, so "12a" yields "'12a' is not a valid integer value".
EConvertError EConvertError::NotAnInteger(std::string_view text) {
  std::string message = "'";
  message.append(text);
  message += "' is not a valid integer value";
  return EConvertError(std::move(message));
}

EConvertError EConvertError::InvalidDate() { return EConvertError("Invalid argument to date encode"); }

EStringListError::EStringListError(int index)
    : Exception("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}

ENoListing::ENoListing(std::string_view label, int line) : Exception(NoListingMessage(label, line)), line_(line) {}

EFOpenError::EFOpenError(std::string_view file_name) : EStreamError("Cannot open file " + std::string(file_name)) {}

// The shift gives whole KiB rounded down: a bound of 65536 reads "64 KiB", and one under 1024
// reads "0 KiB".
EStreamError EStreamError::LineTooLong(std::string_view file_name, size_t bound) {
  return EStreamError("Line too long in file " + std::string(file_name) + ": a request reads at most " +
                      std::to_string(bound >> 10) + " KiB");
}

#if defined(__GNUC__)
// Only compilers that define __GNUC__ get the hint; elsewhere these are plain functions.
#define PEMFIELDS_COLD __attribute__((noinline, cold))
#else
#define PEMFIELDS_COLD
#endif

PEMFIELDS_COLD void ThrowOpenError(std::string_view file_name) { throw EFOpenError(file_name); }
PEMFIELDS_COLD void ThrowNoLine(int index) { throw EStringListError(index); }
PEMFIELDS_COLD void ThrowInvalidDate() { throw EConvertError::InvalidDate(); }
PEMFIELDS_COLD void ThrowNotAnInteger(std::string_view text) { throw EConvertError::NotAnInteger(text); }

}  // namespace pemfields::text
