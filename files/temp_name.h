// The one name a replacement gives its new file for a moment, which a killed run may leave.
#ifndef PEMFIELDS_FILES_TEMP_NAME_H_
#define PEMFIELDS_FILES_TEMP_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pemfields::files {

// Hidden, and of one length, so that every name that can exist beside it
// can be replaced.
inline constexpr std::string_view kTempPrefix = ".pemfields-";
inline constexpr size_t kTempLetters = 6;

// A fresh temporary name: the prefix and six small letters or digits, drawn
// anew at each call.
std::string TempName();

// Whether `name` is one TempName gives.
bool IsTempName(std::string_view name);

}  // namespace pemfields::files

#endif  // PEMFIELDS_FILES_TEMP_NAME_H_
