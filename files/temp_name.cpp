// Temporary names: drawn from the system's random source at each call, so no state is kept.
#include "files/temp_name.h"

#include <algorithm>
#include <random>

namespace pemfields::files {

namespace {

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string TempName() {
  std::random_device random;
  std::uniform_int_distribution<size_t> letter(0, kLetters.size() - 1);
  std::string name(kTempPrefix);
  for (size_t i = 0; i < kTempLetters; ++i) name += kLetters[letter(random)];
  return name;
}

bool IsTempName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempLetters || name.substr(0, kTempPrefix.size()) != kTempPrefix) {
    return false;
  }
  return std::all_of(name.begin() + kTempPrefix.size(), name.end(),
                     [](char c) { return kLetters.find(c) != std::string_view::npos; });
}

}  // namespace pemfields::files
