// File and folder arguments: folders give their files one folder at a time; repeats and loops are told apart.
#include "files/walk.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "files/folder.h"
#include "files/temp_name.h"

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

// True when `inner` is `outer` or lies inside it (both real paths).
bool Within(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// A file found in `folder` as `leaf`, or given (null folder); what it is
// is told when it is opened.
Input FileInput(const fs::path& path, std::shared_ptr<const Folder> folder, std::string leaf) {
  return Input{Shown(path), false, {}, Refusal::kNone, std::move(folder), std::move(leaf), {}};
}

// A file argument: opened from the folder its name leads to.
Input FileInput(const fs::path& path) { return FileInput(path, nullptr, path.filename().u8string()); }

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<void(const WalkNote&)>& note,
         const std::function<bool(Input&)>& visit)
      : options_(options), note_(note), visit_(visit) {}

  // False once `visit` asked to stop.
  bool Argument(const std::string& argument) {
    if (argument == "-") return Visit(Input{"-", true, {}, Refusal::kNone, nullptr, {}, {}});
    const fs::path path = fs::u8path(argument);
    std::error_code error;
    if (!fs::is_directory(path, error)) return Visit(FileInput(path));
    if (!options_.follow_links && fs::is_symlink(path, error)) {
      return Visit(RefusedLink(Shown(path), Refusal::kLinkToFolder));
    }
    const fs::path real = fs::canonical(path, error);
    if (error) return CannotRead(Shown(path), error);
    const std::string earlier = ReadBefore(real);
    if (!earlier.empty()) {
      if (earlier == Shown(path)) {
        Note(WalkNote::Kind::kNamedTwice, Shown(path));
      } else {
        Note(WalkNote::Kind::kSameFolderAs, Shown(path), earlier);
      }
      return true;
    }
    int problem = 0;
    auto folder = Folder::Open(argument, problem);
    if (!folder) return CannotRead(Shown(path), problem);
    root_ = real;
    shown_ = Shown(path);
    // What each file's name holds past the argument: its name below it.
    root_length_ = ShownChild("").size();
    read_.push_back({folder->Id(), real, shown_});
    return Walk(folder);
  }

  size_t count() const { return count_; }

 private:
  // A folder being walked. Only the innermost few hold their folder open;
  // the others are opened again from below, by identity, when the walk
  // comes back up: descriptors stay few however deep the tree.
  struct Frame {
    std::shared_ptr<const Folder> folder;
    FileId id;
    size_t shown_length;                                // of `shown_` at this folder
    std::vector<std::pair<std::string, bool>> pending;  // subfolders still to walk (name, a link), last first
    bool held;  // never let go: a link led from it to a folder whose parent is elsewhere
  };
  static constexpr size_t kOpenFolders = 32;

  // A folder read before this argument or through a followed link.
  struct Read {
    FileId id;
    fs::path real;
    std::string shown;
  };

  bool Visit(Input input) {
    ++count_;
    return visit_(input);
  }

  bool CannotRead(const std::string& folder, const std::error_code& error) {
    note_(WalkNote{WalkNote::Kind::kCannotRead, folder, {}, 0, error.message()});
    return true;
  }
  bool CannotRead(const std::string& folder, int system_error) {
    note_(WalkNote{WalkNote::Kind::kCannotRead, folder, {}, system_error, {}});
    return true;
  }

  // A link that is not followed, handed over so the mode names it.
  static Input RefusedLink(std::string link, Refusal why) {
    return Input{std::move(link), false, {}, why, nullptr, {}, {}};
  }

  void Note(WalkNote::Kind kind, std::string folder, std::string other = {}) {
    note_(WalkNote{kind, std::move(folder), std::move(other), 0, {}});
  }

  // `name` in the folder being walked, as shown.
  std::string ShownChild(const std::string& name) const {
    const char separator = static_cast<char>(fs::path::preferred_separator);
    if (shown_.empty() || shown_.back() == '/' || shown_.back() == separator) return shown_ + name;
    return shown_ + separator + name;
  }

  // The name a real folder was read under before, when it was: an argument
  // or followed link, or (walking recursively) a folder inside one.
  std::string ReadBefore(const fs::path& real) const {
    for (const Read& read : read_) {
      if (real == read.real) return read.shown;
      if (options_.recursive && Within(real, read.real)) {
        return (fs::u8path(read.shown) / real.lexically_relative(read.real)).lexically_normal().u8string();
      }
    }
    return {};
  }

  // The real folder a symbolic link in the walk leads to, or an empty path
  // when it is not to be followed (the reason noted).
  fs::path Follow(const std::string& link) {
    std::error_code error;
    const fs::path real = fs::canonical(fs::u8path(link), error);
    if (error) {
      CannotRead(link, error);
      return {};
    }
    int problem = 0;
    const auto target = Folder::Open(real.u8string(), problem);
    if (target) {
      for (const Frame& frame : frames_) {
        if (frame.id == target->Id()) {
          Note(WalkNote::Kind::kLinkLoop, link, shown_.substr(0, frame.shown_length));
          return {};
        }
      }
    }
    if (Within(real, root_)) {
      // Walked under its own name, before or after this link.
      Note(WalkNote::Kind::kLinkReadUnder, link,
           (fs::u8path(shown_.substr(0, frames_.front().shown_length)) / real.lexically_relative(root_))
               .lexically_normal()
               .u8string());
      return {};
    }
    const std::string earlier = ReadBefore(real);
    if (!earlier.empty()) {
      Note(WalkNote::Kind::kLinkReadAlready, link, earlier);
      return {};
    }
    return real;
  }

  // Enters `folder`: hands over its files, and notes its subfolders to walk.
  bool Enter(std::shared_ptr<const Folder> folder) {
    // Only names are kept, and only this folder's files: the one thing that
    // grows with the number of files.
    std::vector<Folder::Entry> entries;
    int problem = 0;
    if (!folder->List(entries, problem)) return CannotRead(shown_, problem);
    std::vector<std::string> files;
    std::vector<std::pair<std::string, bool>> folders;  // name, a link
    for (Folder::Entry& entry : entries) {
      if (!entry.is_folder && IsTempName(entry.name)) {
        Note(WalkNote::Kind::kLeftover, ShownChild(entry.name));
      } else if (!entry.is_folder) {
        if (HasExtension(fs::u8path(entry.name), options_.extensions)) files.push_back(std::move(entry.name));
      } else if (options_.recursive) {
        folders.emplace_back(std::move(entry.name), entry.is_link);
      }
    }
    entries.clear();
    entries.shrink_to_fit();
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      // Handed over with its folder, opened from it: a mode that keeps its
      // inputs lets the folder go, or it would hold a descriptor per folder.
      Input input = FileInput(fs::u8path(ShownChild(file)), folder, file);
      input.relative = input.name.substr(root_length_);
      if (!Visit(std::move(input))) return false;
    }
    files.clear();
    files.shrink_to_fit();
    std::sort(folders.rbegin(), folders.rend());
    const FileId id = folder->Id();
    frames_.push_back({std::move(folder), id, shown_.size(), std::move(folders), false});
    // Let go of the folder that just fell out of the few kept open.
    if (frames_.size() > kOpenFolders) {
      Frame& outer = frames_[frames_.size() - 1 - kOpenFolders];
      if (!outer.held) outer.folder.reset();
    }
    return true;
  }

  bool Walk(std::shared_ptr<const Folder> root) {
    frames_.clear();
    if (!Enter(std::move(root))) return false;
    std::shared_ptr<const Folder> below;  // the folder just left, to reopen its parent from
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      shown_.resize(frame.shown_length);
      if (!frame.folder && below) {
        int problem = 0;
        frame.folder = below->OpenParent(frame.id, problem);
        if (!frame.folder) {
          // Moved while the walk was below it: what is left of it is not read.
          CannotRead(shown_, problem);
          frame.pending.clear();
        }
      }
      below.reset();
      if (frame.pending.empty()) {
        below = std::move(frame.folder);
        frames_.pop_back();
        continue;
      }
      const auto [name, link] = std::move(frame.pending.back());
      frame.pending.pop_back();
      const std::string shown = ShownChild(name);
      std::shared_ptr<const Folder> sub;
      int problem = 0;
      if (link) {
        if (!options_.follow_links) {
          if (!Visit(RefusedLink(shown, Refusal::kLinkNotFollowed))) return false;
          continue;
        }
        const fs::path real = Follow(shown);
        if (real.empty()) continue;
        // A followed link by its real path; the folder above it is held, since
        // the target's own parent is elsewhere.
        sub = Folder::Open(real.u8string(), problem);
        if (sub) {
          frame.held = true;
          read_.push_back({sub->Id(), real, shown});
        }
      } else {
        // A subfolder is opened from its opened parent, refusing a link that
        // took its place since it was listed.
        sub = frame.folder->OpenChild(name, problem);
      }
      if (!sub) {
        CannotRead(shown, problem);
        continue;
      }
      if (!link) {
        const auto earlier =
            std::find_if(read_.begin(), read_.end(), [&](const Read& read) { return read.id == sub->Id(); });
        if (earlier != read_.end()) {
          Note(WalkNote::Kind::kReadAlreadyAs, shown, earlier->shown);
          continue;
        }
      }
      shown_ = shown;
      if (!Enter(std::move(sub))) return false;
    }
    return true;
  }

  const WalkOptions& options_;
  const std::function<void(const WalkNote&)>& note_;
  const std::function<bool(Input&)>& visit_;
  size_t count_ = 0;
  std::vector<Read> read_;     // arguments and followed links read, with their names
  std::vector<Frame> frames_;  // the folders being walked, outermost first
  fs::path root_;              // the argument being walked, real
  std::string shown_;          // the folder being walked, as named
  size_t root_length_ = 0;     // of the argument's name and a separator, in every name under it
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

}  // namespace pemfields::files
