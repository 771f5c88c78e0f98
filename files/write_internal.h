// What the write files of this folder share: the checks before a write and replacing a regular file.
#ifndef PEMFIELDS_FILES_WRITE_INTERNAL_H_
#define PEMFIELDS_FILES_WRITE_INTERNAL_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/write.h"

namespace pemfields::files::internal {

// Whether `id` is one of `inputs`.
bool IsInput(const std::optional<FileId>& id, const std::vector<FileId>& inputs);

// Replaces the regular file `leaf` in `folder` with `bytes`, keeping what it is.
WriteResult Overwrite(const std::shared_ptr<const Folder>& folder, const std::string& leaf, std::string_view bytes);

}  // namespace pemfields::files::internal

#endif  // PEMFIELDS_FILES_WRITE_INTERNAL_H_
