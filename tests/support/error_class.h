// The name of an error's class, so that a test states a failure as "EConvertError: message".
#ifndef PEMFIELDS_TESTS_SUPPORT_ERROR_CLASS_H_
#define PEMFIELDS_TESTS_SUPPORT_ERROR_CLASS_H_

#include <string>

#include "text/errors.h"

namespace pemfields::testing {

// The most derived of the known classes.
inline std::string ClassOf(const text::Exception& e) {
  if (dynamic_cast<const text::EFOpenError*>(&e) != nullptr) return "EFOpenError";
  if (dynamic_cast<const text::EStreamError*>(&e) != nullptr) return "EStreamError";
  if (dynamic_cast<const text::EConvertError*>(&e) != nullptr) return "EConvertError";
  if (dynamic_cast<const text::EStringListError*>(&e) != nullptr) return "EStringListError";
  if (dynamic_cast<const text::ENoListing*>(&e) != nullptr) return "ENoListing";
  return "Exception";
}

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_SUPPORT_ERROR_CLASS_H_
