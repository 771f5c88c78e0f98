// File and folder arguments: folders give their files one folder at a time; repeats and loops are told apart.
#include "files/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "files/replace.h"

namespace pemfields::files {

namespace fs = std::filesystem;

namespace {

// Names are UTF-8 on every platform: built with u8path, shown with u8string.
std::string Shown(const fs::path& path) { return path.u8string(); }

bool HasExtension(const fs::path& path, const std::vector<std::string>& extensions) {
  std::string extension = path.extension().u8string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// ".pemfields-" and six small letters or digits: the name a replacement
// gives its new file for a moment, which a killed run may leave.
bool IsTemporaryName(const std::string& name) {
  constexpr std::string_view kPrefix = ".pemfields-";
  if (name.size() != kPrefix.size() + 6 || name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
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
  Input input{Shown(path), false, {}, Refusal::kNone, std::move(folder), std::move(leaf)};
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (IsDevice(path)) {
    input.refused = Refusal::kDevice;
  } else if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
    input.refused = fs::is_directory(status) ? Refusal::kFolder : Refusal::kNotRegular;
  }
  return input;
}

// A file argument; mending opens the folder it names it in.
Input FileInput(const fs::path& path) { return FileInput(path, nullptr, path.filename().u8string()); }

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<void(const WalkNote&)>& note,
         const std::function<bool(Input&)>& visit)
      : options_(options), note_(note), visit_(visit) {}

  // False once `visit` asked to stop.
  bool Argument(const std::string& argument) {
    if (argument == "-") return Visit(Input{"-", true, {}, Refusal::kNone, nullptr, {}});
    const fs::path path = fs::u8path(argument);
    std::error_code error;
    if (!fs::is_directory(path, error)) return Visit(FileInput(path));
    if (!options_.follow_links && fs::is_symlink(path, error)) {
      return Visit(RefusedLink(path, Refusal::kLinkToFolder));
    }
    const fs::path real = fs::canonical(path, error);
    if (error) return CannotRead(path, error);
    const auto earlier = read_.find(real);
    if (earlier != read_.end()) {
      if (earlier->second == Shown(path)) {
        Note(WalkNote::Kind::kNamedTwice, path);
      } else {
        Note(WalkNote::Kind::kSameFolderAs, path, earlier->second);
      }
      return true;
    }
    root_ = real;
    root_shown_ = path;
    int problem = 0;
    auto folder = Folder::Open(argument, problem);
    if (!folder) return CannotRead(path, problem);
    return Walk(path, real, folder);
  }

  size_t count() const { return count_; }

 private:
  bool Visit(Input input) {
    ++count_;
    return visit_(input);
  }

  bool CannotRead(const fs::path& folder, const std::error_code& error) {
    WalkNote note{WalkNote::Kind::kCannotRead, Shown(folder), {}, 0, error.message()};
    note_(note);
    return true;
  }
  bool CannotRead(const fs::path& folder, int system_error) {
    WalkNote note{WalkNote::Kind::kCannotRead, Shown(folder), {}, system_error, {}};
    note_(note);
    return true;
  }

  // A link that is not followed, handed over so the mode names it.
  static Input RefusedLink(const fs::path& link, Refusal why) {
    return Input{Shown(link), false, {}, why, nullptr, {}};
  }

  void Note(WalkNote::Kind kind, const fs::path& folder, std::string other = {}) {
    note_(WalkNote{kind, Shown(folder), std::move(other), 0, {}});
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
        Note(WalkNote::Kind::kLinkLoop, link, read_.at(real));
        return {};
      }
    }
    if (Within(real, root_)) {
      // Walked under its own name, before or after this link.
      Note(WalkNote::Kind::kLinkReadUnder, link, Shown(AsShown(real)));
      return {};
    }
    const auto earlier = read_.find(real);
    if (earlier != read_.end()) {
      Note(WalkNote::Kind::kLinkReadAlready, link, earlier->second);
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
    if (!opened->List(entries, problem)) return CannotRead(folder, problem);
    std::vector<std::string> files;
    std::vector<std::pair<std::string, bool>> folders;  // name, a link
    for (Folder::Entry& entry : entries) {
      if (!entry.is_folder && IsTemporaryName(entry.name)) {
        Note(WalkNote::Kind::kLeftover, folder / fs::u8path(entry.name));
      } else if (!entry.is_folder) {
        if (HasExtension(fs::u8path(entry.name), options_.extensions)) files.push_back(std::move(entry.name));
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
          if (!(go_on = Visit(RefusedLink(shown, Refusal::kLinkNotFollowed)))) break;
          continue;
        }
        sub_real = Follow(shown);
        if (sub_real.empty()) continue;
      }
      const auto earlier = read_.find(sub_real);
      if (earlier != read_.end()) {
        Note(WalkNote::Kind::kReadAlreadyAs, shown, earlier->second);
        continue;
      }
      // A subfolder is opened from its opened parent, refusing a link that
      // took its place since it was listed; a followed link by its real path.
      sub = link ? Folder::Open(sub_real.u8string(), problem) : opened->OpenChild(name, problem);
      if (!sub) {
        CannotRead(shown, problem);
        continue;
      }
      if (!(go_on = Walk(shown, sub_real, sub))) break;
    }
    chain_.pop_back();
    return go_on;
  }

  const WalkOptions& options_;
  const std::function<void(const WalkNote&)>& note_;
  const std::function<bool(Input&)>& visit_;
  size_t count_ = 0;
  std::map<fs::path, std::string> read_;  // each real folder read, and the name it was read under
  std::vector<fs::path> chain_;           // the real folders being walked, outermost first
  fs::path root_;                         // the argument being walked: real, and as named
  fs::path root_shown_;
};

}  // namespace

size_t ForEachInput(const std::vector<std::string>& arguments, const WalkOptions& options,
                    const std::function<void(const WalkNote&)>& note, const std::function<bool(Input&)>& visit) {
  Walker walker(options, note, visit);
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

OpenFailure WhyNotOpened(const std::string& path) {
  const fs::path file = fs::u8path(path);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error) return {Refusal::kNone, 0, error.message()};
  if (fs::is_directory(status)) return {Refusal::kFolder, 0, {}};
  if (!fs::is_regular_file(status)) return {Refusal::kNotRegular, 0, {}};
  errno = 0;
  const std::ifstream in(file, std::ios::binary);
  if (!in)
    return errno != 0 ? OpenFailure{Refusal::kNone, errno, {}} : OpenFailure{Refusal::kNone, 0, "cannot be opened"};
  return {};
}

}  // namespace pemfields::files
