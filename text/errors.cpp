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

}  // namespace pemfields::text
