// What folders do alike on every platform: the folder a file's name leads to.
#include "files/folder.h"

#include <filesystem>

namespace pemfields::files {

std::shared_ptr<const Folder> Folder::OpenHolding(const std::string& path, std::string& leaf, int& system_error) {
  const std::filesystem::path name = std::filesystem::u8path(path);
  leaf = name.filename().u8string();
  return Open(name.parent_path().empty() ? "." : name.parent_path().u8string(), system_error);
}

}  // namespace pemfields::files
