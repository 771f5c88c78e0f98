// File and folder arguments: folders give their files one folder at a time; repeats and loops are told apart.
#include "cli/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "cli/output_file.h"
#include "cli/report.h"
#include "cli/safe_file.h"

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

// NUL, CON and the other device names, which stand in every folder.
bool IsDevice(const fs::path& path) {
#ifdef _WIN32
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool device = GetFileType(handle) != FILE_TYPE_DISK;
  CloseHandle(handle);
  return device;
#else
  (void)path;
  return false;  // devices are files of their own kind, which the status tells
#endif
}

// A file to read; one that exists but is no regular file (a FIFO, a device)
// is refused before anything opens it, since opening may block or never end.
// `folder` is the opened folder it is `leaf` in.
Input FileInput(const fs::path& path, std::shared_ptr<const Folder> folder, std::string leaf) {
  Input input{Shown(path), false, {}, {}, std::move(folder), std::move(leaf)};
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (IsDevice(path)) {
    input.refused = "a device, not a file";
  } else if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
    input.refused = fs::is_directory(status) ? "is a directory" : "not a regular file";
  }
  return input;
}

// A file argument; mending opens the folder it names it in.
Input FileInput(const fs::path& path) { return FileInput(path, nullptr, path.filename().u8string()); }

class Walker {
 public:
  Walker(const WalkOptions& options, std::ostream& err, bool& failed, const std::function<bool(Input&)>& visit)
      : options_(options), err_(err), failed_(failed), visit_(visit) {}

  // False once `visit` asked to stop.
  bool Argument(const std::string& argument) {
    if (argument == "-") return Visit(Input{"-", true, {}, {}, nullptr, {}});
    const fs::path path = fs::u8path(argument);
    std::error_code error;
    if (!fs::is_directory(path, error)) return Visit(FileInput(path));
    if (!options_.follow_links && fs::is_symlink(path, error)) {
      return Visit(RefusedLink(path, "a symbolic link to a folder; name the folder it leads to"));
    }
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
    int problem = 0;
    auto folder = Folder::Open(argument, problem);
    if (!folder) return CannotRead(path, SystemReason(problem));
    return Walk(path, real, folder);
  }

  size_t count() const { return count_; }

 private:
  bool Visit(Input input) {
    ++count_;
    return visit_(input);
  }

  bool CannotRead(const fs::path& folder, const std::error_code& error) { return CannotRead(folder, error.message()); }
  bool CannotRead(const fs::path& folder, const std::string& why) {
    err_ << "pemfields: " << Escaped(Shown(folder)) << ": cannot read folder: " << Escaped(why) << "\n";
    failed_ = true;
    return true;
  }

  // A link that is not followed, handed over so the mode names it.
  static Input RefusedLink(const fs::path& link, const char* why) {
    Input input{Shown(link), false, {}, why, nullptr, {}};
    return input;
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

  bool Walk(const fs::path& folder, const fs::path& real, const std::shared_ptr<const Folder>& opened) {
    read_.emplace(real, Shown(folder));
    // Only names are kept, and only this folder's: the one thing that grows
    // with the number of files.
    std::vector<Folder::Entry> entries;
    int problem = 0;
    if (!opened->List(entries, problem)) return CannotRead(folder, SystemReason(problem));
    std::vector<std::string> files;
    std::vector<std::pair<std::string, bool>> folders;  // name, a link
    for (Folder::Entry& entry : entries) {
      if (!entry.is_folder) {
        if (HasExtension(fs::u8path(entry.name), options_.files)) files.push_back(std::move(entry.name));
      } else if (options_.recursive) {
        folders.emplace_back(std::move(entry.name), entry.is_link);
      }
    }
    entries.clear();
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& file : files) {
      // Only mending holds a file's folder open with it: a mode that keeps
      // its inputs would otherwise hold a descriptor per folder.
      if (!Visit(FileInput(folder / fs::u8path(file), options_.follow_links ? nullptr : opened, file))) return false;
    }
    chain_.push_back(real);
    bool go_on = true;
    for (const auto& [name, link] : folders) {
      const fs::path shown = folder / fs::u8path(name);
      fs::path sub_real = real / fs::u8path(name);
      std::shared_ptr<const Folder> sub;
      if (link) {
        if (!options_.follow_links) {
          if (!(go_on = Visit(RefusedLink(shown, "a symbolic link to a folder; not followed when mending")))) break;
          continue;
        }
        sub_real = Follow(shown);
        if (sub_real.empty()) continue;
      }
      const auto earlier = read_.find(sub_real);
      if (earlier != read_.end()) {
        Note(shown, "read already as " + earlier->second);
        continue;
      }
      // A subfolder is opened from its opened parent, refusing a link that
      // took its place since it was listed; a followed link by its real path.
      sub = link ? Folder::Open(sub_real.u8string(), problem) : opened->OpenChild(name, problem);
      if (!sub) {
        CannotRead(shown, SystemReason(problem));
        continue;
      }
      if (!(go_on = Walk(shown, sub_real, sub))) break;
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
