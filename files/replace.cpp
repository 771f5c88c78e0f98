// What replacing a file does alike on every platform: temporary names, the test hold, the stream of old bytes.
#include "files/replace.h"

#include <random>

#include "files/internal.h"

namespace pemfields::files {

namespace internal {

std::function<void(const std::string&)>& Hold() {
  static std::function<void(const std::string&)> hold;
  return hold;
}

std::string TempName(unsigned attempt) {
  static std::mt19937 random(std::random_device{}());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".pemfields-";
  for (int i = 0; i < 6; ++i) name += kLetters[(random() + attempt) % (sizeof kLetters - 1)];
  return name;
}

std::filesystem::path TempPattern(const std::string& path) {
  std::filesystem::path folder = std::filesystem::u8path(path).parent_path();
  if (folder.empty()) folder = ".";
  return folder / ".pemfields-XXXXXX";
}

}  // namespace internal

void HoldBeforeReplacing(std::function<void(const std::string& name)> hold) { internal::Hold() = std::move(hold); }

}  // namespace pemfields::files
