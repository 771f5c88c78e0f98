// What writing a file whole does alike on every platform: an input is never
// written over, and a regular file there is replaced keeping what it is.
#include "files/write.h"

#include <algorithm>
#include <cstdint>

#include "files/replace.h"
#include "files/write_internal.h"

namespace pemfields::files::internal {

bool IsInput(const std::optional<FileId>& id, const std::vector<FileId>& inputs) {
  return id && std::find(inputs.begin(), inputs.end(), *id) != inputs.end();
}

WriteResult Overwrite(const std::shared_ptr<const Folder>& folder, const std::string& leaf, std::string_view bytes) {
  FileToReplace file(folder, leaf);
  Replaced result = file.Open(FileToReplace::Checks::kOverwrite);
  if (result.kind == Replaced::Kind::kDone) result = file.Replace(bytes, UINT64_MAX);
  if (result.kind == Replaced::Kind::kDone) return {};
  if (result.left()) return {Written::kNotReplaced, 0, result};
  if (result.kind == Replaced::Kind::kNoTemporary) return {Written::kNoTemporary, result.system_error, {}};
  return {Written::kSystemError, result.system_error, {}};
}

}  // namespace pemfields::files::internal
