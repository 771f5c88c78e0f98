// File and folder arguments: folders expand to their PEM files, loops and unreadable folders are reported.
#include "cli/inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace pemfields::cli {

namespace fs = std::filesystem;

namespace {

// The plug-in serves files whose extension is PEM, in any case.
bool IsServed(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return extension == ".PEM";
}

void AddFolder(const fs::path& folder, bool recursive, std::set<fs::path>& visited, std::vector<Input>& inputs,
               std::vector<std::string>& problems) {
  std::error_code error;
  const fs::path real = fs::canonical(folder, error);
  if (error) {
    problems.push_back("cannot read folder " + folder.string() + ": " + error.message());
    return;
  }
  if (!visited.insert(real).second) {
    problems.push_back("skipped folder " + folder.string() + ": reached again through a symbolic link");
    return;
  }
  std::vector<fs::path> files, folders;
  fs::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_directory(ignored)) {
      if (recursive) folders.push_back(it->path());
    } else if (IsServed(it->path())) {
      files.push_back(it->path());
    }
  }
  if (error) {
    problems.push_back("cannot read folder " + folder.string() + ": " + error.message());
    return;
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& file : files) inputs.push_back({file.string(), false, {}});
  for (const fs::path& sub : folders) AddFolder(sub, recursive, visited, inputs, problems);
}

}  // namespace

std::vector<Input> ExpandInputs(const std::vector<std::string>& arguments, bool recursive,
                                std::vector<std::string>& problems) {
  std::vector<Input> inputs;
  std::set<fs::path> visited;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (argument == "-") {
      inputs.push_back({"-", true, {}});
    } else if (fs::is_directory(argument, error)) {
      AddFolder(argument, recursive, visited, inputs, problems);
    } else {
      inputs.push_back({argument, false, {}});  // its own failure, if any, comes when it is read
    }
  }
  return inputs;
}

std::string ReadAtMost(std::istream& in, size_t limit) {
  std::string bytes;
  char chunk[65536];
  while (bytes.size() < limit && in) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - bytes.size())));
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
  }
  return bytes;
}

std::string OpenFailureReason(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return {};
}

}  // namespace pemfields::cli
