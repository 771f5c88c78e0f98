// Whole-or-nothing file writes on POSIX systems: a temporary file beside the target, renamed over it once complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/posix.h"
#include "files/replace.h"
#include "files/write.h"
#include "files/write_internal.h"

namespace pemfields::files {

namespace fs = std::filesystem;

namespace {

FileId IdOfInfo(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool SameObject(const struct stat& a, int fd) {
  struct stat b;
  return ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes into what `fd` has open, as a stream; closes it.
WriteResult WriteInto(int fd, std::string_view bytes) {
  int failure = posix::WriteAll(fd, bytes.data(), bytes.size()) ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return {Written::kSystemError, failure, {}};
  return {};
}

// What `leaf` in `at` opens as, when that is a stream to write into: a
// device, a FIFO or a socket, or the tool's own standard output or error (a
// caller's redirection behind /dev/stdout). Decided from the object opened,
// never from a link's text; a link is followed only where the user named it.
// -1 otherwise, or with `failure` set.
int OpenStream(int at, const char* leaf, Chosen chosen, int& failure) {
  failure = 0;
  const int follow = chosen == Chosen::kByUser ? 0 : O_NOFOLLOW;
  int fd = ::openat(at, leaf, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow);
  if (fd < 0 && errno == ENXIO) {
    // A FIFO nobody reads yet: waiting for its reader is what writing to it
    // means, when the user named it.
    struct stat info;
    if (::fstatat(at, leaf, &info, follow != 0 ? AT_SYMLINK_NOFOLLOW : 0) != 0 || !S_ISFIFO(info.st_mode)) {
      failure = ENXIO;
      return -1;
    }
    if (chosen == Chosen::kInFolder) {
      failure = -1;
      return -1;
    }
    fd = ::openat(at, leaf, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) failure = errno;
  }
  if (fd < 0) return -1;
  struct stat opened;
  bool stream = ::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode);
  if (!stream && S_ISREG(opened.st_mode) && (SameObject(opened, 1) || SameObject(opened, 2))) {
    stream = true;
    ::fcntl(fd, F_SETFL, O_APPEND);  // what the redirection holds stays
  }
  if (!stream) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

WriteResult WriteWhole(const std::string& path, std::string_view bytes, Existing existing,
                       const std::vector<FileId>& inputs, Chosen chosen) {
  int failure = 0;
  std::string leaf;
  const auto folder = Folder::OpenHolding(path, leaf, failure);
  if (!folder) return {Written::kSystemError, failure, {}};
  return WriteWholeIn(folder, leaf, bytes, existing, inputs, chosen);
}

WriteResult WriteWholeIn(const std::shared_ptr<const Folder>& folder, const std::string& name, std::string_view bytes,
                         Existing existing, const std::vector<FileId>& inputs, Chosen chosen) {
  const int at = folder->Descriptor();
  // "dir/" names the folder itself.
  const std::string leaf = name.empty() ? "." : name;
  struct stat old;
  const int follow = chosen == Chosen::kByUser ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(at, leaf.c_str(), &old, follow) == 0 && internal::IsInput(IdOfInfo(old), inputs)) {
    return {Written::kIsInput, 0, {}};
  }
  // A device, FIFO or socket is written into as a stream, never replaced:
  // replacing /dev/null would cost the machine it.
  int failure = 0;
  const int stream = OpenStream(at, leaf.c_str(), chosen, failure);
  if (stream >= 0) return WriteInto(stream, bytes);
  if (failure < 0) return {Written::kNoReader, 0, {}};
  if (failure != 0) return {Written::kSystemError, failure, {}};
  const bool exists = ::fstatat(at, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists) {
    if (existing == Existing::kRefuse) return {Written::kExists, 0, {}};
    if (S_ISDIR(old.st_mode)) return {Written::kIsFolder, 0, {}};
    if (S_ISREG(old.st_mode)) return internal::Overwrite(folder, leaf, bytes);
  }
  // A new file, or a link or other name replaced itself (never its target).
  std::string temp;
  // The usual mode for a new file, as the system gives it.
  const int fd = posix::NewFile(at, 0666, temp);
  if (fd < 0) return {Written::kNoTemporary, errno, {}};
  if (!posix::WriteAll(fd, bytes.data(), bytes.size())) failure = errno;
  // Replacing a name: the new bytes reach the disk before it moves.
  if (failure == 0 && exists && ::fsync(fd) != 0) failure = errno;
  if (failure == 0 && !exists && temp.empty()) {
    // Linked in whole under its name, which never replaces anything, a
    // dangling link included.
    if (!posix::LinkNewFile(fd, at, leaf)) failure = errno;
  } else if (failure == 0) {
    if (temp.empty() && !posix::NameNewFile(fd, at, temp)) failure = errno;
    if (failure == 0) {
      if (existing == Existing::kReplace) {
        if (::renameat(at, temp.c_str(), at, leaf.c_str()) != 0) failure = errno;
      } else if (::linkat(at, temp.c_str(), at, leaf.c_str(), 0) != 0) {
        failure = errno;
        // Where the file system has no hard links, the check above has to do.
        if (failure != EEXIST && ::fstatat(at, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
          failure = ::renameat(at, temp.c_str(), at, leaf.c_str()) != 0 ? errno : 0;
        }
      }
    }
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (!temp.empty()) ::unlinkat(at, temp.c_str(), 0);  // gone already after a rename
  if (failure == EEXIST) return {Written::kExists, 0, {}};
  if (failure != 0) return {Written::kSystemError, failure, {}};
  WriteResult made;
  made.made = !exists;
  return made;
}

void RemoveMade(const std::shared_ptr<const Folder>& folder, const std::string& leaf) {
  ::unlinkat(folder->Descriptor(), leaf.c_str(), 0);
}

}  // namespace pemfields::files
