// Each error class builds its message here and nowhere else.
#include "text/errors.h"

namespace pemfields::text {

EConvertError EConvertError::NotAnInteger(std::string_view text) {
  std::string message = "'";
  message.append(text);
  message += "' is not a valid integer value";
  return EConvertError(std::move(message));
}

EConvertError EConvertError::InvalidDate() { return EConvertError("Invalid argument to date encode"); }

EStringListError::EStringListError(int index) : Exception("List index out of bounds (" + std::to_string(index) + ")") {}

EFOpenError::EFOpenError(std::string_view file_name) : EStreamError("Cannot open file " + std::string(file_name)) {}

EStreamError EStreamError::LineTooLong(std::string_view file_name, size_t bound) {
  return EStreamError("Line too long in file " + std::string(file_name) + ": a request reads at most " +
                      std::to_string(bound >> 10) + " KiB");
}

}  // namespace pemfields::text
