// File and folder arguments: folders give their files one folder at a time; repeats and loops are told apart.
#include "cli/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "cli/report.h"

namespace pemfields::cli {

namespace fs = std::filesystem;

namespace {

// Names are UTF-8 on every platform: built with u8path, shown with u8string.
std::string Shown(const fs::path& path) { return path.u8string(); }

bool HasExtension(const fs::path& path, FolderFiles files) {
  std::string extension = path.extension().u8string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (files == FolderFiles::kListings) return extension == ".pem";
  for (const char* wanted : {".pem", ".crt", ".cer", ".der", ".csr", ".req"}) {
    if (extension == wanted) return true;
  }
  return false;
}

// True when `inner` is `outer` or lies inside it (both real paths).
bool Within(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// A file to read; one that exists but is no regular file (a FIFO, a device)
// is refused before anything opens it, since opening may block or never end.
Input FileInput(const fs::path& path) {
  Input input{Shown(path), false, {}, {}};
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
    input.refused = fs::is_directory(status) ? "is a directory" : "not a regular file";
  }
  return input;
}

class Walker {
 public:
  Walker(const WalkOptions& options, std::ostream& err, bool& failed, const std::function<bool(Input&)>& visit)
      : options_(options), err_(err), failed_(failed), visit_(visit) {}

  // False once `visit` asked to stop.
  bool Argument(const std::string& argument) {
    if (argument == "-") return Visit(Input{"-", true, {}, {}});
    const fs::path path = fs::u8path(argument);
    std::error_code error;
    if (!fs::is_directory(path, error)) return Visit(FileInput(path));
    const fs::path real = fs::canonical(path, error);
    if (error) return CannotRead(path, error);
    const auto earlier = read_.find(real);
    if (earlier != read_.end()) {
      Note(path, earlier->second == Shown(path) ? "named more than once; read once"
                                                : "the same folder as " + earlier->second + ", read already");
      return true;
    }
    root_ = real;
    root_shown_ = path;
    return Folder(path, real);
  }

  size_t count() const { return count_; }

 private:
  bool Visit(Input input) {
    ++count_;
    return visit_(input);
  }

  bool CannotRead(const fs::path& folder, const std::error_code& error) {
    err_ << "pemfields: " << Escaped(Shown(folder)) << ": cannot read folder: " << error.message() << "\n";
    failed_ = true;
    return true;
  }

  void Note(const fs::path& folder, const std::string& why) {
    err_ << "pemfields: " << Escaped(Shown(folder)) << ": skipped: " << Escaped(why) << "\n";
  }

  // The real folder a symbolic link in the walk leads to, or an empty path
  // when it is not to be followed (the reason noted).
  fs::path Follow(const fs::path& link) {
    std::error_code error;
    const fs::path real = fs::canonical(link, error);
    if (error) {
      CannotRead(link, error);
      return {};
    }
    for (const fs::path& open : chain_) {
      if (open == real) {
        Note(link, "a symbolic link to " + read_.at(real) + ", which holds it: a loop");
        return {};
      }
    }
    if (Within(real, root_)) {
      // Walked under its own name, before or after this link.
      Note(link, "a symbolic link to " + Shown(AsShown(real)) + ", read under that name");
      return {};
    }
    const auto earlier = read_.find(real);
    if (earlier != read_.end()) {
      Note(link, "a symbolic link to " + earlier->second + ", read already");
      return {};
    }
    return real;
  }

  // A real folder inside the argument being walked, by the name the argument gives it.
  fs::path AsShown(const fs::path& real) const {
    return (root_shown_ / real.lexically_relative(root_)).lexically_normal();
  }

  bool Folder(const fs::path& folder, const fs::path& real) {
    read_.emplace(real, Shown(folder));
    // Only names are kept, and only this folder's: the one thing that grows
    // with the number of files.
    std::vector<std::string> files;
    std::vector<std::pair<fs::path, fs::path>> folders;  // as shown, real
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      const fs::path& path = it->path();
      if (!it->is_directory(ignored)) {
        if (HasExtension(path, options_.files)) files.push_back(path.filename().u8string());
      } else if (options_.recursive) {
        folders.emplace_back(path, it->is_symlink(ignored) ? fs::path() : real / path.filename());
      }
    }
    if (error) return CannotRead(folder, error);
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& file : files) {
      if (!Visit(FileInput(folder / fs::u8path(file)))) return false;
    }
    chain_.push_back(real);
    bool go_on = true;
    for (auto& [shown, sub_real] : folders) {
      if (sub_real.empty()) sub_real = Follow(shown);
      if (sub_real.empty()) continue;
      const auto earlier = read_.find(sub_real);
      if (earlier != read_.end()) {
        Note(shown, "read already as " + earlier->second);
        continue;
      }
      if (!(go_on = Folder(shown, sub_real))) break;
    }
    chain_.pop_back();
    return go_on;
  }

  const WalkOptions& options_;
  std::ostream& err_;
  bool& failed_;
  const std::function<bool(Input&)>& visit_;
  size_t count_ = 0;
  std::map<fs::path, std::string> read_;  // each real folder read, and the name it was read under
  std::vector<fs::path> chain_;           // the real folders being walked, outermost first
  fs::path root_;                         // the argument being walked: real, and as named
  fs::path root_shown_;
};

}  // namespace

size_t ForEachInput(const std::vector<std::string>& arguments, const WalkOptions& options, std::ostream& err,
                    bool& failed, const std::function<bool(Input&)>& visit) {
  Walker walker(options, err, failed, visit);
  for (const std::string& argument : arguments) {
    if (!walker.Argument(argument)) break;
  }
  return walker.count();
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
  const fs::path file = fs::u8path(path);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error) return error.message();
  if (fs::is_directory(status)) return "is a directory";
  if (!fs::is_regular_file(status)) return "not a regular file";
  errno = 0;
  const std::ifstream in(file, std::ios::binary);
  if (!in) return errno != 0 ? std::strerror(errno) : "cannot be opened";
  return {};
}

}  // namespace pemfields::cli
