// What the write files of this folder share: the checks before a write and replacing a regular file.
#ifndef PEMFIELDS_FILES_WRITE_INTERNAL_H_
#define PEMFIELDS_FILES_WRITE_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "files/write.h"

namespace pemfields::files::internal {

// Whether `path` names one of `inputs`, by identity.
bool IsInput(const std::string& path, const std::vector<FileId>& inputs);

// Replaces the regular file `path` with `bytes`, keeping what it is.
WriteResult Overwrite(const std::string& path, std::string_view bytes);

}  // namespace pemfields::files::internal

#endif  // PEMFIELDS_FILES_WRITE_INTERNAL_H_
