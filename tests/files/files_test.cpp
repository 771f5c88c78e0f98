// The files part alone: replacing keeps what a file is and loses no write, -o never writes over an input,
// folders are walked in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "files/open.h"
#include "files/read.h"
#include "files/replace.h"
#include "files/temp_name.h"
#include "files/walk.h"
#include "files/write.h"
#include "tests/support/support.h"

namespace pemfields::files {
namespace {

namespace fs = std::filesystem;
using Kind = Replaced::Kind;
using testing::Hex;
using testing::ReadAll;

// A folder on the build's own disk: a memory file system may lack flags
// and user attributes, which the rows below need to see kept.
class DiskDir {
 public:
  DiskDir() {
    static int counter = 0;
    path_ = fs::path(PEMFIELDS_DISK_DIR) /
            ("files-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~DiskDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  DiskDir(const DiskDir&) = delete;
  DiskDir& operator=(const DiskDir&) = delete;
  std::string Path(const std::string& name = {}) const {
    return name.empty() ? path_.string() : (path_ / name).string();
  }
  std::string Write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  // Names in it that a replacement made for a moment.
  std::vector<std::string> Strays() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(std::string(kTempPrefix), 0) == 0) names.push_back(name);
    }
    return names;
  }

 private:
  fs::path path_;
};

Replaced ReplaceIn(const std::string& folder_path, const std::string& name, std::string_view head, uint64_t keep_from) {
  int error = 0;
  const auto folder = Folder::Open(folder_path, error);
  if (!folder) return {Kind::kSystemError, error, 0, {}};
  FileToReplace file(folder, name);
  const Replaced opened = file.Open();
  if (opened.kind != Kind::kDone) return opened;
  return file.Replace(head, keep_from);
}

#ifndef _WIN32

// What a command prints; empty when it fails.
std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

bool Succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Everything a file is besides its bytes, as text two files can be compared
// by: mode, owner, group, every extended attribute and its value, and the
// file flags lsattr shows.
std::string WhatItIs(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return "gone";
  std::string text = std::to_string(info.st_mode & 07777) + " " + std::to_string(info.st_uid) + ":" +
                     std::to_string(info.st_gid) + "\n";
  std::string names(65536, '\0');
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  names.resize(size > 0 ? static_cast<size_t>(size) : 0);
  std::vector<std::string> sorted;
  for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) sorted.emplace_back(names.c_str() + at);
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    std::string value(65536, '\0');
    const ssize_t length = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(length > 0 ? static_cast<size_t>(length) : 0);
    text += name + "=" + Hex(value) + (length < 0 ? " (unreadable)" : "") + "\n";
  }
  const std::string flags = Run("lsattr " + Quoted(path));
  return text + flags.substr(0, flags.find(' '));
}

bool IsRoot() { return ::geteuid() == 0; }

// An ordinary user for the rows that must not run as root, made when missing.
struct User {
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<User> OrdinaryUser() {
  const char* name = "pemfields-owner";
  if (::getpwnam(name) == nullptr && !Succeeds(std::string("useradd -M -N -g nogroup -s /usr/sbin/nologin ") + name)) {
    return std::nullopt;
  }
  const passwd* entry = ::getpwnam(name);
  if (entry == nullptr) return std::nullopt;
  return User{entry->pw_uid, entry->pw_gid};
}

// Runs `work` in a child process as `user`; its status, or -1.
int AsUser(const User& user, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0) {
      ::_exit(100);
    }
    ::_exit(work());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// --- Replacing keeps what the file is --------------------------------------------

TEST(Replacing, KeepsEverythingButTheBytesItReplaces) {
  if (!IsRoot()) GTEST_SKIP() << "setting owners and capabilities takes root";
  if (!Succeeds("command -v setfacl") || !Succeeds("command -v setcap")) {
    GTEST_SKIP() << "setfacl and setcap are needed (packages acl and libcap2-bin)";
  }
  struct Row {
    const char* name;
    const char* folder;  // a command on the folder, %d, before the file is made
    const char* file;    // a command on the file, %f; empty: `call` does it
    bool (*call)(const char* file);
  };
  const Row rows[] = {
      // A default ACL gives the new file an entry the old one did not have.
      {"no ACL under a default ACL", "setfacl -d -m u:nobody:rwx %d", "chmod 0640 %f && setfacl -b %f", nullptr},
      {"its own ACL under a default ACL", "setfacl -d -m u:nobody:rwx %d",
       "setfacl -b %f && setfacl -m u:nobody:r--,g::rw- %f && chmod g+s %f", nullptr},
      {"set-user-id", "", "chmod 4755 %f", nullptr},
      {"set-group-id", "", "chown nobody:nogroup %f && chmod 2755 %f", nullptr},
      {"a capability", "", "chmod 0755 %f && setcap cap_net_raw+ep %f", nullptr},
      {"a capability and set-user-id", "", "chmod 4755 %f && setcap cap_net_raw+ep %f", nullptr},
      {"an empty attribute and a full one", "", "",
       [](const char* f) {
         return ::setxattr(f, "user.empty", "", 0, 0) == 0 && ::setxattr(f, "user.note", "kept", 4, 0) == 0;
       }},
      {"file flags", "", "chattr +dA %f", nullptr},
      {"secure deletion and undeletion flags", "", "chattr +su %f", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DiskDir dir;
    const auto fill = [&](std::string command) {
      for (size_t at; (at = command.find("%d")) != std::string::npos;) command.replace(at, 2, Quoted(dir.Path()));
      for (size_t at; (at = command.find("%f")) != std::string::npos;)
        command.replace(at, 2, Quoted(dir.Path("x.pem")));
      return command;
    };
    if (*row.folder != '\0') {
      ASSERT_TRUE(Succeeds(fill(row.folder)));
    }
    const std::string file = dir.Write("x.pem", "old head\nkept tail\n");
    // Where the file system lacks user attributes or flags, that row says so and is passed over.
    if (row.call != nullptr ? !row.call(file.c_str()) : !Succeeds(fill(row.file))) {
      std::printf("skipped row '%s': not supported by the file system at %s\n", row.name, dir.Path().c_str());
      continue;
    }
    const std::string before = WhatItIs(file);
    const Replaced result = ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
    ASSERT_EQ(result.kind, Kind::kDone) << result.attribute << " " << result.system_error;
    EXPECT_EQ(ReadAll(file), "new head\nkept tail\n");
    EXPECT_EQ(WhatItIs(file), before);
    EXPECT_TRUE(dir.Strays().empty());
  }
}

TEST(Replacing, AsItsOwnerKeepsSetIdBitsAndLeavesACapabilityItCannotSet) {
  if (!IsRoot()) GTEST_SKIP() << "making an ordinary user takes root";
  const std::optional<User> user = OrdinaryUser();
  if (!user) GTEST_SKIP() << "no ordinary user could be made (useradd)";
  DiskDir dir;
  ASSERT_EQ(::chown(dir.Path().c_str(), user->uid, user->gid), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  // Where the build folder cannot be reached by an ordinary user, the rows cannot run.
  if (AsUser(*user, [&] { return ::access(dir.Path().c_str(), W_OK) == 0 ? 0 : 1; }) != 0) {
    GTEST_SKIP() << "the build folder is closed to ordinary users";
  }
  for (const mode_t mode : {04755u, 02755u, 06750u}) {
    SCOPED_TRACE(mode);
    const std::string file = dir.Write("x.pem", "old head\nkept tail\n");
    ASSERT_EQ(::chown(file.c_str(), user->uid, user->gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    const std::string before = WhatItIs(file);
    const int status = AsUser(*user, [&] {
      const Replaced result = ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
      return result.kind == Kind::kDone ? 0 : 10 + static_cast<int>(result.kind);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadAll(file), "new head\nkept tail\n");
    EXPECT_EQ(WhatItIs(file), before);
  }
  // Only a privileged process sets a capability: the owner's replacement is
  // left, and the file is as it was.
  const std::string file = dir.Write("cap.pem", "old head\nkept tail\n");
  ASSERT_EQ(::chown(file.c_str(), user->uid, user->gid), 0);
  if (!Succeeds("setcap cap_net_raw+ep " + Quoted(file))) GTEST_SKIP() << "setcap is needed (libcap2-bin)";
  const std::string before = WhatItIs(file);
  const int status = AsUser(*user, [&] {
    const Replaced result = ReplaceIn(dir.Path(), "cap.pem", "new head\n", 9);
    return result.kind == Kind::kAttributeNotKept && result.attribute == "security.capability" ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadAll(file), "old head\nkept tail\n");
  EXPECT_EQ(WhatItIs(file), before);
  EXPECT_TRUE(dir.Strays().empty());
}

TEST(Replacing, HolesStayHoles) {
  DiskDir dir;
  const std::string file = dir.Write("sparse.pem", "old head\n");
  {
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "tail\n", 5, off_t{1} << 30), 5);  // a GiB of hole before it
    ::close(fd);
  }
  struct stat old;
  ASSERT_EQ(::stat(file.c_str(), &old), 0);
  if (old.st_blocks * 512 > (off_t{1} << 20)) GTEST_SKIP() << "this file system keeps no holes";
  ASSERT_EQ(ReplaceIn(dir.Path(), "sparse.pem", "new, longer head\n", 9).kind, Kind::kDone);
  struct stat now;
  ASSERT_EQ(::stat(file.c_str(), &now), 0);
  EXPECT_EQ(now.st_size, old.st_size + 8);
  EXPECT_LT(now.st_blocks * 512, off_t{1} << 20);
  std::ifstream in(file, std::ios::binary);
  std::string start(17, '\0'), end(5, '\0');
  in.read(start.data(), 17);
  in.seekg(now.st_size - 5);
  in.read(end.data(), 5);
  EXPECT_EQ(start, "new, longer head\n");
  EXPECT_EQ(end, "tail\n");
}

// A file system mounted for one test in a folder of its own, unmounted (a
// loop device let go with it) and removed however the test ends. In the
// commands %f is that folder, %i an image file of `mebibytes` made there
// (none for 0), %a where it is mounted.
class Mounted {
 public:
  Mounted(const std::string& make, int mebibytes, const std::string& mount) {
    char folder[] = "/tmp/pemfields-mount-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    fs::create_directory(Path());
    const auto fill = [&](std::string command) {
      for (const auto& [mark, text] : {std::pair{"%f", folder_}, {"%i", folder_ + "/image"}, {"%a", Path()}}) {
        for (size_t at; (at = command.find(mark)) != std::string::npos;) command.replace(at, 2, Quoted(text));
      }
      return command;
    };
    mounted_ = (mebibytes == 0 || Succeeds(fill("truncate -s " + std::to_string(mebibytes) + "M %i"))) &&
               (make.empty() || Succeeds(fill(make))) && Succeeds(fill(mount));
  }
  ~Mounted() {
    if (mounted_) Succeeds("umount " + Quoted(Path()));
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  bool ok() const { return mounted_; }
  std::string Path(const std::string& name = {}) const { return folder_ + "/at" + (name.empty() ? "" : "/" + name); }
  std::string Root(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Where the file system does not say where a file's holes are (a memory file
// system, some FUSE mounts; the seam acts so anywhere), a sparse file is left
// rather than filled; one without holes is mended there as anywhere.
TEST(Replacing, HolesThatCannotBeFoundLeaveTheFile) {
  const auto rows = [](const std::string& folder, bool lacking) {
    for (const bool sparse : {true, false}) {
      SCOPED_TRACE(folder + (sparse ? " sparse" : " dense") + (lacking ? ", as if it told no holes" : ""));
      const std::string file = folder + "/x.pem";
      const std::string tail(size_t{1} << 20, 't');
      std::ofstream(file, std::ios::binary) << "old head\n" << (sparse ? "" : tail);
      if (sparse) fs::resize_file(file, 16 << 20);
      struct stat old;
      ASSERT_EQ(::stat(file.c_str(), &old), 0);
      if (sparse && old.st_blocks * 512 >= old.st_size) {
        std::printf("skipped: %s keeps no holes\n", folder.c_str());
        continue;
      }
      ActAsLacking({false, false, lacking});
      const Replaced result = ReplaceIn(folder, "x.pem", "new head\n", 9);
      ActAsLacking({});
      EXPECT_EQ(result.kind, sparse ? Kind::kHolesNotKept : Kind::kDone);
      struct stat now;
      ASSERT_EQ(::stat(file.c_str(), &now), 0);
      EXPECT_EQ(now.st_blocks, sparse ? old.st_blocks : now.st_blocks);
      EXPECT_EQ(ReadAll(file).substr(0, 9), sparse ? "old head\n" : "new head\n");
      fs::remove(file);
      EXPECT_TRUE(fs::is_empty(folder));  // no temporary file left
    }
  };
  DiskDir dir;
  rows(dir.Path(), true);
  if (!IsRoot()) GTEST_SKIP() << "mounting a memory file system takes root";
  const Mounted memory("", 0, "mount -t ramfs pemfields %a");
  if (!memory.ok()) GTEST_SKIP() << "ramfs cannot be mounted here";
  rows(memory.Path(), false);
}

// The project a file is counted under (xfs, ext4 with quotas), as text; empty where there is none.
std::string ProjectOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct fsxattr extra {};
  const bool known = fd >= 0 && ::ioctl(fd, FS_IOC_FSGETXATTR, &extra) == 0;
  if (fd >= 0) ::close(fd);
  return known ? std::to_string(extra.fsx_projid) : std::string();
}

// On the file systems that have them, each in an image of its own: a flag
// only some keep (btrfs's no copy on write), an xfs project id, and a FUSE
// mount, which has neither unnamed temporary files nor an exchanging
// rename. A mend keeps each, or leaves the file as it was for a plain
// reason; either way no temporary file stays.
TEST(Replacing, OnOtherFileSystemsWhatCannotBeKeptLeavesTheFile) {
  if (!IsRoot()) GTEST_SKIP() << "mounting takes root";
  const auto with_flag = [](const char* flag) {
    return [flag](const std::string& file) {
      // Some flags take only on an empty file.
      std::ofstream{file};
      if (!Succeeds("chattr " + std::string(flag) + " " + Quoted(file))) return false;
      std::ofstream(file, std::ios::binary) << "old head\nkept tail\n";
      return true;
    };
  };
  const auto in_project = [](const std::string& file) {
    std::ofstream(file, std::ios::binary) << "old head\nkept tail\n";
    const int fd = ::open(file.c_str(), O_RDONLY);
    struct fsxattr extra {};
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_FSGETXATTR, &extra) == 0;
    extra.fsx_projid = 42;
    set = set && ::ioctl(fd, FS_IOC_FSSETXATTR, &extra) == 0;
    if (fd >= 0) ::close(fd);
    return set;
  };
  const auto plain = [](const std::string& file) {
    std::ofstream(file, std::ios::binary) << "old head\nkept tail\n";
    return true;
  };
  const struct {
    const char* name;
    const char* make;  // as Mounted takes them
    int mebibytes;
    const char* mount;
    std::function<bool(const std::string& file)> make_file;  // false: not possible here
    Kind left;                                               // the reason it may be left for
  } rows[] = {
      {"btrfs, no copy on write", "mkfs.btrfs -q %i", 256, "mount -o loop %i %a", with_flag("+C"), Kind::kFlagsNotKept},
      {"btrfs, no compression", "mkfs.btrfs -q %i", 256, "mount -o loop %i %a", with_flag("+m"), Kind::kFlagsNotKept},
      {"xfs, a project id", "mkfs.xfs -q %i", 320, "mount -o loop %i %a", in_project, Kind::kFlagsNotKept},
      {"ext4, a project id", "mkfs.ext4 -q -I 256 -O project,quota %i", 64, "mount -o loop %i %a", in_project,
       Kind::kFlagsNotKept},
      {"FUSE (bindfs)", "mkdir %f/source", 0, "bindfs %f/source %a", plain, Kind::kNoExchange},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Mounted mounted(row.make, row.mebibytes, row.mount);
    if (!mounted.ok()) {
      std::printf("skipped row '%s': cannot be mounted here (%s)\n", row.name, row.mount);
      continue;
    }
    const std::string file = mounted.Path("x.pem");
    if (!row.make_file(file)) {
      std::printf("skipped row '%s': not possible on this file system\n", row.name);
      continue;
    }
    const std::string before = WhatItIs(file) + " project " + ProjectOf(file);
    const Replaced result = ReplaceIn(mounted.Path(), "x.pem", "new head\n", 9);
    std::printf("row '%s': %s\n", row.name, result.kind == Kind::kDone ? "kept" : "left");
    if (result.kind != Kind::kDone) {
      EXPECT_EQ(result.kind, row.left);
    }
    EXPECT_EQ(ReadAll(file), result.kind == Kind::kDone ? "new head\nkept tail\n" : "old head\nkept tail\n");
    EXPECT_EQ(WhatItIs(file) + " project " + ProjectOf(file), before);
    for (const std::string& folder : {mounted.Path(), mounted.Root("source")}) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        EXPECT_NE(entry.path().filename().string().rfind(std::string(kTempPrefix), 0), 0u) << entry.path();
      }
    }
  }
}

// --- No write is lost ----------------------------------------------------------------

TEST(Replacing, LeavesAFileAnotherProgramWrites) {
  DiskDir dir;
  const std::string file = dir.Write("x.pem", "old head\nkept tail\n");
  {
    // Held open for writing: its next write would go to the old file.
    const int writer = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(ReplaceIn(dir.Path(), "x.pem", "new head\n", 9).kind, Kind::kOpenForWriting);
    EXPECT_EQ(::write(writer, "more\n", 5), 5);
    ::close(writer);
    EXPECT_EQ(ReadAll(file), "old head\nkept tail\nmore\n");
  }
  // Opened and appended to from elsewhere just before the new file takes the
  // name: the mend gives way and the append is kept.
  std::thread appender;
  std::atomic<bool> appended{false};
  HoldBeforeReplacing([&](const std::string&) {
    appender = std::thread([&] {
      std::ofstream(file, std::ios::binary | std::ios::app) << "appended\n";
      appended = true;
    });
    testing::WaitForWriter(appended);
  });
  const Replaced result = ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
  HoldBeforeReplacing(nullptr);
  appender.join();
  EXPECT_EQ(result.kind, Kind::kChanged);
  EXPECT_EQ(ReadAll(file), "old head\nkept tail\nmore\nappended\n");
  EXPECT_TRUE(dir.Strays().empty());
  // Unchanged from then on, it is replaced.
  EXPECT_EQ(ReplaceIn(dir.Path(), "x.pem", "new head\n", 9).kind, Kind::kDone);
  EXPECT_EQ(ReadAll(file), "new head\nkept tail\nmore\nappended\n");
}

TEST(Replacing, AFileChangedOrRemovedOnTheWayIsNotReplaced) {
  struct Row {
    const char* name;
    std::function<void(const std::string& file)> change;
    const char* after;  // the file's bytes afterwards; null: gone
  };
  const Row rows[] = {
      {"rewritten in place", [](const std::string& f) { std::ofstream(f, std::ios::binary | std::ios::in) << "OLD"; },
       "OLD head\nkept tail\n"},
      {"removed", [](const std::string& f) { fs::remove(f); }, nullptr},
      {"replaced by another file",
       [](const std::string& f) {
         std::ofstream(f + ".new") << "other\n";
         fs::rename(f + ".new", f);
       },
       "other\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DiskDir dir;
    const std::string file = dir.Write("x.pem", "old head\nkept tail\n");
    // From another thread: an opener for writing waits for the replacement to give way.
    std::thread changer;
    std::atomic<bool> changed{false};
    HoldBeforeReplacing([&](const std::string&) {
      changer = std::thread([&] {
        row.change(file);
        changed = true;
      });
      testing::WaitForWriter(changed);
    });
    const Replaced result = ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
    HoldBeforeReplacing(nullptr);
    changer.join();
    EXPECT_EQ(result.kind, Kind::kChanged);
    if (row.after == nullptr) {
      EXPECT_FALSE(fs::exists(file));
    } else {
      EXPECT_EQ(ReadAll(file), row.after);
    }
    EXPECT_TRUE(dir.Strays().empty());
  }
}

// Right before the swap, its owner (or anyone) changes what the file is, or
// puts another file under the temporary name: the swap is undone, and what
// they did stands.
TEST(Replacing, TheSwapChecksBothSidesAndWhatTheOwnerDidWins) {
  struct Row {
    const char* name;
    std::function<bool(const DiskDir& dir, const std::string& file)> change;  // false: not possible here
    std::function<void(const DiskDir& dir, const std::string& file)> check;
  };
  const Row rows[] = {
      {"made 0600", [](const DiskDir&, const std::string& f) { return ::chmod(f.c_str(), 0600) == 0; },
       [](const DiskDir&, const std::string& f) {
         struct stat info;
         ASSERT_EQ(::stat(f.c_str(), &info), 0);
         EXPECT_EQ(info.st_mode & 07777, 0600u);
       }},
      {"an ACL entry added",
       [](const DiskDir&, const std::string& f) { return Succeeds("setfacl -m u:nobody:r " + Quoted(f)); },
       [](const DiskDir&, const std::string& f) {
         EXPECT_NE(WhatItIs(f).find("system.posix_acl_access"), std::string::npos);
       }},
      {"another file renamed onto the temporary name",
       [](const DiskDir& dir, const std::string&) {
         const std::vector<std::string> temps = dir.Strays();
         if (temps.size() != 1) return false;
         const std::string other = dir.Write("other", "another file\n");
         return ::rename(other.c_str(), dir.Path(temps[0]).c_str()) == 0;
       },
       [](const DiskDir& dir, const std::string&) {
         const std::vector<std::string> temps = dir.Strays();
         ASSERT_EQ(temps.size(), 1u);
         EXPECT_EQ(ReadAll(dir.Path(temps[0])), "another file\n");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DiskDir dir;
    const std::string file = dir.Write("x.pem", "old head\nkept tail\n");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    bool changed = false;
    HoldBeforeReplacing([&](const std::string&) { changed = row.change(dir, file); });
    const Replaced result = ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
    HoldBeforeReplacing(nullptr);
    if (!changed) {
      std::printf("skipped row '%s': not possible here\n", row.name);
      continue;
    }
    EXPECT_EQ(result.kind, Kind::kChanged);
    EXPECT_EQ(ReadAll(file), "old head\nkept tail\n");
    row.check(dir, file);
  }
}

// Where the file system lacks unnamed temporary files, the new file has a
// temporary name until the swap and none after; where it cannot swap two
// names, the file is left as it is, since a plain rename could not be undone.
TEST(Replacing, WhatTheFileSystemLacksIsDoneWithoutOrTheFileIsLeft) {
  const struct {
    Lacking lacking;
    Kind kind;
    const char* after;
  } rows[] = {
      {{true, false}, Kind::kDone, "new head\nkept tail\n"},
      {{false, true}, Kind::kNoExchange, "old head\nkept tail\n"},
      {{true, true}, Kind::kNoExchange, "old head\nkept tail\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.lacking.nameless_files) + std::to_string(row.lacking.exchange));
    DiskDir dir;
    const std::string file = dir.Write("x.pem", "old head\nkept tail\n");
    size_t named_midway = 0;
    HoldBeforeReplacing([&](const std::string&) { named_midway = dir.Strays().size(); });
    ActAsLacking(row.lacking);
    const Replaced result = ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
    ActAsLacking({});
    HoldBeforeReplacing(nullptr);
    EXPECT_EQ(result.kind, row.kind);
    EXPECT_EQ(ReadAll(file), row.after);
    EXPECT_EQ(named_midway, 1u);
    EXPECT_TRUE(dir.Strays().empty());
  }
}

// Runs `work` in a child process that lacks the lease capability, as root
// in many containers does; its status, or -1.
int WithoutLeaseCapability(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(100);
    data[0].effective &= ~(1u << CAP_LEASE);
    data[0].permitted &= ~(1u << CAP_LEASE);
    if (::syscall(SYS_capset, &header, data) != 0) ::_exit(101);
    ::_exit(work());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Root without the lease capability is refused a lease on a file it does
// not own: a writer could not be seen, so the file is left. Only EINVAL says
// the file system has no leases.
TEST(Replacing, ALeaseRefusedLeavesTheFile) {
  if (!IsRoot()) GTEST_SKIP() << "dropping a capability takes root";
  DiskDir dir;
  const std::string file = dir.Write("x.pem", "old head\nkept tail\n");
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int status = WithoutLeaseCapability([&] {
    const Replaced result = ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
    const int answer[2] = {static_cast<int>(result.kind), result.system_error};
    return ::write(pipe_ends[1], answer, sizeof answer) == static_cast<ssize_t>(sizeof answer) ? 0 : 1;
  });
  ASSERT_EQ(status, 0);
  int answer[2] = {-1, -1};
  ASSERT_EQ(::read(pipe_ends[0], answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  EXPECT_EQ(answer[0], static_cast<int>(Kind::kNoLease));
  EXPECT_EQ(answer[1], EACCES);
  EXPECT_EQ(ReadAll(file), "old head\nkept tail\n");
}

// So a hint offers to mend another user's file in place only where the mend
// could: root without the lease capability is pointed elsewhere (-o).
TEST(Replacing, AnotherUsersFileIsReplaceableOnlyWithTheCapabilitiesItTakes) {
  if (!IsRoot()) GTEST_SKIP() << "dropping a capability takes root";
  DiskDir dir;
  const std::string file = dir.Write("x.pem", "old head\nkept tail\n");
  const auto replaceable = [&] {
    Input input;
    input.name = file;
    return Replaceable(Open(input, Links::kRefuse)) ? 1 : 0;
  };
  EXPECT_EQ(replaceable(), 1);
  EXPECT_EQ(WithoutLeaseCapability(replaceable), 1);  // its own file takes no capability
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  EXPECT_EQ(replaceable(), 1);
  EXPECT_EQ(WithoutLeaseCapability(replaceable), 0);
}

// --- A killed run ---------------------------------------------------------------------

TEST(Replacing, KilledAtAnyPointLeavesTheOldFileOrTheNewOne) {
  DiskDir dir;
  const std::string tail(4 << 20, 't');
  const std::string old_bytes = "old head\n" + tail;
  const std::string new_bytes = "new head\n" + tail;
  std::mt19937 random(12345);
  int old_seen = 0, new_seen = 0, strays = 0;
  for (int run = 0; run < 60; ++run) {
    const std::string file = dir.Write("x.pem", old_bytes);
    const pid_t child = ::fork();
    if (child == 0) {
      ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string now = ReadAll(file);
    ASSERT_TRUE(now == old_bytes || now == new_bytes) << "run " << run << ": " << now.size() << " bytes";
    (now == old_bytes ? old_seen : new_seen)++;
    // A name a killed run left is one the walk names instead of reading.
    for (const std::string& stray : dir.Strays()) {
      ++strays;
      std::vector<WalkNote> notes;
      WalkOptions options;
      options.extensions = {".pem"};
      ForEachInput(
          {dir.Path()}, options, [&](const WalkNote& note) { notes.push_back(note); }, [](Input&) { return true; });
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].kind, WalkNote::Kind::kLeftover);
      EXPECT_EQ(fs::path(notes[0].folder).filename().string(), stray);
      fs::remove(dir.Path(stray));
    }
  }
  std::printf("killed runs: %d left the old file, %d the new one, %d a temporary name\n", old_seen, new_seen, strays);
}

// --- Walking -------------------------------------------------------------------------------

// A chain of `depth` folders named "a" under `top`, made by descriptor since
// its path outgrows what a name may be, with `file` in every `every`th.
void MakeChain(const std::string& top, int depth, int every, const char* file) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 1; level <= depth && fd >= 0; ++level) {
    ASSERT_EQ(::mkdirat(fd, "a", 0755), 0);
    const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    if (level % every == 0) ::close(::openat(fd, file, O_WRONLY | O_CREAT, 0644));
  }
  ::close(fd);
}

// A sanitizer reserves terabytes of address space for its shadow: no
// address space limit can be set under one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Walks `top` in a child process under the limits given; the child's status
// is 0 when every file was handed over and nothing noted.
int WalkUnderLimits(const std::string& top, bool follow_links, rlim_t memory, rlim_t files, size_t expected) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlim_t space = kSanitized ? RLIM_INFINITY : memory;
    const rlimit as{space, space}, nofile{files, files};
    if (::setrlimit(RLIMIT_AS, &as) != 0 || ::setrlimit(RLIMIT_NOFILE, &nofile) != 0) ::_exit(100);
    size_t handed = 0, notes = 0;
    try {
      WalkOptions options;
      options.recursive = true;
      options.extensions = {".pem"};
      options.follow_links = follow_links;
      ForEachInput(
          {top}, options, [&](const WalkNote&) { ++notes; },
          [&](Input& input) {
            handed += input.refused == Refusal::kNone;
            return true;
          });
    } catch (const std::bad_alloc&) {
      ::_exit(101);
    }
    ::_exit(handed == expected && notes == 0 ? 0 : 102);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Walking, DepthCostsLittleMemoryAndFewDescriptors) {
  DiskDir dir;
  // Ten thousand folders deep, a file in every thousandth: under 256 MiB of
  // address space and 64 descriptors, the walk reaches all ten, reading or
  // mending (which holds each file's folder).
  MakeChain(dir.Path(), 10000, 1000, "x.pem");
  for (const bool follow_links : {true, false}) {
    EXPECT_EQ(WalkUnderLimits(dir.Path(), follow_links, rlim_t{256} << 20, 64, 10), 0) << follow_links;
  }
  Succeeds("rm -rf " + Quoted(dir.Path("a")));  // deeper than a name can reach
}

// A followed link leads to a folder whose parent is elsewhere: the folder
// holding the link stays open however deep the walk goes below the target,
// so what comes after the link in it is still read.
TEST(Walking, WhatFollowsAFollowedLinkIsReadHoweverDeepItsTargetGoes) {
  DiskDir dir, elsewhere;
  MakeChain(elsewhere.Path(), 40, 40, "deep.pem");
  fs::create_directories(dir.Path("top/m"));
  fs::create_directory_symlink(elsewhere.Path(), dir.Path("top/l"));
  dir.Write("top/m/after.pem", "x");
  EXPECT_EQ(WalkUnderLimits(dir.Path("top"), true, rlim_t{256} << 20, 64, 2), 0);
  Succeeds("rm -rf " + Quoted(elsewhere.Path("a")));
}

TEST(Walking, AFolderMovedWhileBelowItIsNamed) {
  DiskDir dir;
  MakeChain(dir.Path(), 40, 1, "x.pem");
  // The walk lets go of the outer folders on its way down; one moved
  // meanwhile is not taken up again from where it went.
  std::vector<WalkNote> notes;
  size_t handed = 0;
  WalkOptions options;
  options.recursive = true;
  options.extensions = {".pem"};
  bool moved = false;
  ForEachInput(
      {dir.Path()}, options, [&](const WalkNote& note) { notes.push_back(note); },
      [&](Input&) {
        if (++handed == 39 && !moved) {
          moved = true;
          fs::rename(dir.Path("a/a"), dir.Path("b"));
        }
        return true;
      });
  EXPECT_TRUE(moved);
  EXPECT_EQ(handed, 40u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].kind, WalkNote::Kind::kCannotRead);
}

TEST(Walking, AFolderThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  if (!IsRoot()) GTEST_SKIP() << "making an ordinary user takes root";
  const std::optional<User> user = OrdinaryUser();
  if (!user) GTEST_SKIP() << "no ordinary user could be made (useradd)";
  DiskDir dir;
  fs::create_directories(dir.Path("top/closed"));
  dir.Write("top/closed/x.pem", "x");
  dir.Write("top/y.pem", "y");
  ASSERT_EQ(::chmod(dir.Path("top/closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  if (AsUser(*user, [&] { return ::access(dir.Path("top").c_str(), R_OK | X_OK) == 0 ? 0 : 1; }) != 0) {
    GTEST_SKIP() << "the build folder is closed to ordinary users";
  }
  // The child reports the one note's code, or 255 when the walk went otherwise.
  const int code = AsUser(*user, [&] {
    std::vector<WalkNote> notes;
    size_t handed = 0;
    WalkOptions options;
    options.recursive = true;
    options.extensions = {".pem"};
    ForEachInput(
        {dir.Path("top")}, options, [&](const WalkNote& note) { notes.push_back(note); },
        [&](Input&) {
          ++handed;
          return true;
        });
    const bool named = notes.size() == 1 && notes[0].kind == WalkNote::Kind::kCannotRead &&
                       fs::path(notes[0].folder).filename() == "closed";
    return handed == 1 && named ? notes[0].system_error : 255;
  });
  ::chmod(dir.Path("top/closed").c_str(), 0755);
  EXPECT_EQ(code, EACCES);
}

// Run with standard input closed (`<&-`), the next folder opened takes
// descriptor 0, which is a descriptor like any other.
TEST(Walking, DescriptorZeroServesLikeAnyOther) {
  DiskDir dir;
  fs::create_directories(dir.Path("a/b"));
  const std::string file = dir.Write("a/b/x.pem", "old head\nkept tail\n");
  int error = 0;
  const auto a = Folder::Open(dir.Path("a"), error);
  ASSERT_TRUE(a);
  const auto b = a->OpenChild("b", error);
  ASSERT_TRUE(b);
  const struct {
    const char* name;
    std::function<std::shared_ptr<const Folder>()> open;
  } rows[] = {
      {"by path", [&] { return Folder::Open(dir.Path("a"), error); }},
      {"a child", [&] { return a->OpenChild("b", error); }},
      {"the parent", [&] { return b->OpenParent(a->Id(), error); }},
  };
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  std::vector<std::string> opened;  // each row's name and the descriptor it got, or -1
  for (const auto& row : rows) {
    const auto folder = row.open();
    opened.push_back(std::string(row.name) + " " + std::to_string(folder ? folder->Descriptor() : -1));
  }
  const Replaced replaced = ReplaceIn(dir.Path("a/b"), "x.pem", "new head\n", 9);
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(opened, (std::vector<std::string>{"by path 0", "a child 0", "the parent 0"}));
  EXPECT_EQ(replaced.kind, Kind::kDone);
  EXPECT_EQ(ReadAll(file), "new head\nkept tail\n");
}

// --- Opening ------------------------------------------------------------------------------

// What a walk hands over is looked at once opened, and never waited on: a
// link leads nowhere it was not asked to (the file it names outside the
// tree is not even opened), a FIFO that took a file's place after the
// folder was listed and a file under another program's write lease come
// back at once.
TEST(Opening, NeitherFollowsALinkNorWaits) {
  DiskDir dir, outside;
  const std::string secret = outside.Write("secret.pem", "a private key\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  fs::create_directories(dir.Path("tree"));
  fs::create_symlink(secret, dir.Path("tree/link.pem"));
  dir.Write("tree/late.pem", "a file when listed\n");
  const std::string leased = dir.Write("tree/leased.pem", "held\n");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, secret.c_str(), IN_OPEN), 0);
  int ready[2], results[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(results), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(leased.c_str(), O_RDWR);
    const char took = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &took, 1);
    ::pause();
    ::_exit(0);
  }
  char took = 0;
  ASSERT_EQ(::read(ready[0], &took, 1), 1);
  const auto started = std::chrono::steady_clock::now();
  const pid_t walker = ::fork();
  if (walker == 0) {
    ::alarm(10);  // a wait ends the child, which the status shows
    std::string seen;
    WalkOptions options;
    options.extensions = {".pem"};
    options.follow_links = false;
    ForEachInput(
        {dir.Path("tree")}, options, [](const WalkNote&) {},
        [&](Input& input) {
          if (input.leaf == "late.pem") {
            fs::remove(dir.Path("tree/late.pem"));
            ::mkfifo(dir.Path("tree/late.pem").c_str(), 0600);
          }
          const Opened opened = Open(input, Links::kRefuse);
          seen += input.leaf + ": " + (opened.ok() ? "opened" : std::to_string(static_cast<int>(opened.refused))) +
                  " " + std::to_string(opened.system_error) + "\n";
          return true;
        });
    (void)!::write(results[1], seen.data(), seen.size());
    ::_exit(0);
  }
  ::close(results[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(walker, &status, 0), walker);
  const auto took_time = std::chrono::steady_clock::now() - started;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  std::string seen(4096, '\0');
  const ssize_t length = ::read(results[0], seen.data(), seen.size());
  seen.resize(length > 0 ? static_cast<size_t>(length) : 0);
  EXPECT_TRUE(WIFEXITED(status)) << "the walk waited";
  EXPECT_LT(took_time, std::chrono::seconds(5));
  const auto row = [](const char* name, Refusal refused, int error) {
    return std::string(name) + ": " + std::to_string(static_cast<int>(refused)) + " " + std::to_string(error) + "\n";
  };
  EXPECT_EQ(seen, row("late.pem", Refusal::kNotRegular, 0) +
                      (took == 'y' ? row("leased.pem", Refusal::kNone, EWOULDBLOCK) : "leased.pem: opened 0\n") +
                      row("link.pem", Refusal::kSymbolicLink, 0));
  char event[4096];
  EXPECT_LT(::read(watch, event, sizeof event), 0) << "the file outside was opened";
  ::close(watch);
}

// --- Writing a whole file ---------------------------------------------------------------

TEST(WritingWhole, NeverWritesOverAnInput) {
  DiskDir dir;
  const std::string input = dir.Write("same.pem", "certificate, key and a note\n");
  ASSERT_EQ(::link(input.c_str(), dir.Path("hard.pem").c_str()), 0);
  fs::create_symlink(input, dir.Path("soft.pem"));
  const std::vector<FileId> inputs = {*IdOf(input)};
  for (const char* name : {"same.pem", "hard.pem", "soft.pem"}) {
    for (const Existing existing : {Existing::kRefuse, Existing::kReplace}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(WriteWhole(dir.Path(name), "listing\n", existing, inputs).written, Written::kIsInput);
      EXPECT_EQ(ReadAll(input), "certificate, key and a note\n");
    }
  }
}

// -o --force onto a file with more than one name leaves it, as mending
// does: its other name would keep the old bytes.
TEST(WritingWhole, AFileWithSeveralNamesIsLeft) {
  DiskDir dir;
  const std::string file = dir.Write("out.pem", "old\n");
  ASSERT_EQ(::link(file.c_str(), dir.Path("other name").c_str()), 0);
  const WriteResult result = WriteWhole(file, "listing\n", Existing::kReplace);
  EXPECT_EQ(result.written, Written::kNotReplaced);
  EXPECT_EQ(result.replaced.kind, Kind::kHardLinks);
  EXPECT_EQ(ReadAll(file), "old\n");
}

// A new name is written whole with or without unnamed temporary files: the
// file takes its name complete, no temporary name stays, and a link standing
// there is replaced itself, never written through.
TEST(WritingWhole, ANewNameIsLinkedInWholeEitherWay) {
  const struct {
    Existing existing;
    bool dangling;  // a link to a missing file stands at the name
    Written written;
    const char* after;  // at the name, read as a file
  } rows[] = {
      {Existing::kRefuse, false, Written::kDone, "listing\n"},
      {Existing::kReplace, false, Written::kDone, "listing\n"},
      {Existing::kRefuse, true, Written::kExists, nullptr},
      {Existing::kReplace, true, Written::kDone, "listing\n"},
  };
  for (const bool nameless : {true, false}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::to_string(nameless) + std::to_string(static_cast<int>(row.existing)) +
                   std::to_string(row.dangling));
      DiskDir dir;
      const std::string out = dir.Path("out.pem");
      if (row.dangling) fs::create_symlink(dir.Path("target.pem"), out);
      ActAsLacking({!nameless, false});
      const WriteResult result = WriteWhole(out, "listing\n", row.existing);
      ActAsLacking({});
      EXPECT_EQ(result.written, row.written) << result.system_error;
      EXPECT_TRUE(dir.Strays().empty());
      EXPECT_FALSE(fs::exists(dir.Path("target.pem")));
      if (row.after) {
        EXPECT_EQ(ReadAll(out), row.after);
      }
    }
  }
}

TEST(WritingWhole, WritesIntoOnlyWhatOpensAsAStream) {
  DiskDir dir;
  // A link whose text looks like a descriptor's leads to a regular file: it
  // exists, and is neither appended to nor replaced without being asked.
  const std::string victim = dir.Write("victim.txt", "precious\n");
  fs::create_symlink("/proc/self/cwd/" + fs::relative(victim).string(), dir.Path("out.pem"));
  EXPECT_EQ(WriteWhole(dir.Path("out.pem"), "listing\n", Existing::kRefuse).written, Written::kExists);
  EXPECT_EQ(ReadAll(victim), "precious\n");
  // The tool's own standard error redirected to a file (and not its
  // output) is appended to, as a stream.
  const std::string log = dir.Write("err.log", "before\n");
  const int saved = ::dup(2);
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 2);
  ::close(fd);
  const Written into_error = WriteWhole("/proc/self/fd/2", "listing\n", Existing::kRefuse).written;
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(into_error, Written::kDone);
  EXPECT_EQ(ReadAll(log), "before\nlisting\n");
  // A FIFO is written into, and stays a FIFO.
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = ReadAll(dir.Path("fifo")); });
  EXPECT_EQ(WriteWhole(dir.Path("fifo"), "listing\n", Existing::kRefuse).written, Written::kDone);
  reader.join();
  EXPECT_EQ(got, "listing\n");
  struct stat info;
  ASSERT_EQ(::lstat(dir.Path("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // A device node of the test's own making (a null device), never the system's.
  if (IsRoot() && ::mknod(dir.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_EQ(WriteWhole(dir.Path("null"), "listing\n", Existing::kReplace).written, Written::kDone);
    ASSERT_EQ(::lstat(dir.Path("null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

TEST(WritingWhole, ANewFileHasTheUsualModeAndAReplacedOneKeepsWhatItIs) {
  DiskDir dir;
  const mode_t mask = ::umask(027);
  const WriteResult made = WriteWhole(dir.Path("new.pem"), "listing\n", Existing::kRefuse);
  ::umask(mask);
  ASSERT_EQ(made.written, Written::kDone);
  struct stat info;
  ASSERT_EQ(::stat(dir.Path("new.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadAll(dir.Path("new.pem")), "listing\n");
  EXPECT_EQ(WriteWhole(dir.Path("new.pem"), "again\n", Existing::kRefuse).written, Written::kExists);
  // A name no folder can hold is a failure with the system's reason, never a
  // file said written that is nowhere.
  for (const Existing existing : {Existing::kRefuse, Existing::kReplace}) {
    const WriteResult too_long = WriteWhole(dir.Path(std::string(256, 'n')), "listing\n", existing);
    EXPECT_EQ(too_long.written, Written::kSystemError);
    EXPECT_EQ(too_long.system_error, ENAMETOOLONG);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  const std::string file = dir.Write("old.pem", "old\n");
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  const bool attributes = ::setxattr(file.c_str(), "user.note", "kept", 4, 0) == 0;
  if (IsRoot()) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  const std::string before = WhatItIs(file);
  ASSERT_EQ(WriteWhole(file, "listing\n", Existing::kReplace).written, Written::kDone);
  EXPECT_EQ(ReadAll(file), "listing\n");
  EXPECT_EQ(WhatItIs(file), before) << (attributes ? "" : "(no user attributes here)");
  EXPECT_TRUE(dir.Strays().empty());
}

// Into a folder held open, by the name there: a subfolder swapped for a
// link since it was opened leads nowhere else, and a link at the name itself
// is refused, or replaced itself, never written through.
TEST(WritingWhole, IntoAnOpenFolderNeverThroughALinkSwappedIn) {
  DiskDir dir, elsewhere;
  int error = 0;
  const auto top = Folder::Open(dir.Path(), error);
  ASSERT_TRUE(top);
  const auto sub = top->MakeChild("sub", error);
  ASSERT_TRUE(sub);
  fs::rename(dir.Path("sub"), dir.Path("moved"));
  fs::create_directory_symlink(elsewhere.Path(), dir.Path("sub"));
  EXPECT_EQ(WriteWholeIn(sub, "a.pem", "listing\n", Existing::kRefuse).written, Written::kDone);
  EXPECT_EQ(ReadAll(dir.Path("moved/a.pem")), "listing\n");
  EXPECT_FALSE(fs::exists(elsewhere.Path("a.pem")));

  const std::string target = elsewhere.Write("target.pem", "kept\n");
  const std::string fifo = elsewhere.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // one that reads: writing would not wait
  ASSERT_GE(reader, 0);
  for (const std::string& to : {target, fifo}) {
    for (const Existing existing : {Existing::kRefuse, Existing::kReplace}) {
      SCOPED_TRACE(to + (existing == Existing::kRefuse ? " refused" : " replaced"));
      fs::remove(dir.Path("moved/b.pem"));
      fs::create_symlink(to, dir.Path("moved/b.pem"));
      const Written written = WriteWholeIn(sub, "b.pem", "listing\n", existing).written;
      EXPECT_EQ(written, existing == Existing::kRefuse ? Written::kExists : Written::kDone);
      EXPECT_EQ(fs::is_symlink(dir.Path("moved/b.pem")), existing == Existing::kRefuse);
      EXPECT_EQ(ReadAll(target), "kept\n");
      char got[16];
      EXPECT_LE(::read(reader, got, sizeof got), 0);
    }
  }
  ::close(reader);
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path("moved/b.pem"))));
  EXPECT_EQ(ReadAll(dir.Path("moved/b.pem")), "listing\n");
}

#else  // _WIN32

// --- Windows -----------------------------------------------------------------------------

// The \\?\ form of a path, as the system makes it whole.
std::string LongForm(const std::string& path) {
  wchar_t full[4096];
  const DWORD length = GetFullPathNameW(fs::u8path(path).c_str(), 4096, full, nullptr);
  std::wstring text(full, length);
  std::replace(text.begin(), text.end(), L'/', L'\\');
  return fs::path(L"\\\\?\\" + text).u8string();
}

TEST(WindowsFiles, ReplacingAnOutputKeepsItsAttributes) {
  DiskDir dir;
  const std::string file = dir.Write("out.pem", "old listing\n");
  ASSERT_TRUE(SetFileAttributesW(fs::u8path(file).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(WriteWhole(file, "new listing\n", Existing::kRefuse).written, Written::kExists);
  const WriteResult replaced = WriteWhole(file, "new listing\n", Existing::kReplace);
  ASSERT_EQ(replaced.written, Written::kDone) << replaced.system_error;
  EXPECT_EQ(ReadAll(file), "new listing\n");
  EXPECT_NE(GetFileAttributesW(fs::u8path(file).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_TRUE(dir.Strays().empty());
  // Never over an input, with or without leave to replace.
  const std::vector<FileId> inputs = {*IdOf(file)};
  EXPECT_EQ(WriteWhole(file, "x", Existing::kReplace, inputs).written, Written::kIsInput);
  EXPECT_EQ(ReadAll(file), "new listing\n");
}

TEST(WindowsFiles, LongFormPathsAreWrittenAndReplaced) {
  DiskDir dir;
  const std::string file = LongForm(dir.Path("unc.pem"));
  ASSERT_EQ(WriteWhole(file, "listing\n", Existing::kRefuse).written, Written::kDone);
  EXPECT_EQ(ReadAll(dir.Path("unc.pem")), "listing\n");
  const Replaced replaced = ReplaceIn(LongForm(dir.Path()), "unc.pem", "new\n", 8);
  ASSERT_EQ(replaced.kind, Kind::kDone) << replaced.system_error;
  EXPECT_EQ(ReadAll(dir.Path("unc.pem")), "new\n");
  EXPECT_TRUE(dir.Strays().empty());
}

#endif  // _WIN32

// --- On every platform --------------------------------------------------------------------

// A subfolder is made in the folder held open, or opened when one stands
// there; anything else there, a link to a folder included, is refused and
// nothing is made through it.
TEST(Folders, ASubfolderIsMadeOrOpenedNeverThroughALink) {
  DiskDir dir, elsewhere;
  fs::create_directories(dir.Path("there"));
  dir.Write("file", "not a folder");
#ifndef _WIN32
  fs::create_directory_symlink(elsewhere.Path(), dir.Path("link"));
#endif
  int error = 0;
  const auto folder = Folder::Open(dir.Path(), error);
  ASSERT_TRUE(folder);
  const struct {
    const char* name;
    bool made;
  } rows[] = {
      {"new", true},
      {"there", true},
      {"file", false},
#ifndef _WIN32
      {"link", false},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    error = 0;
    const auto child = folder->MakeChild(row.name, error);
    EXPECT_EQ(child != nullptr, row.made);
    EXPECT_EQ(error != 0, !row.made);
    if (child) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.Path(row.name))));
      EXPECT_EQ(child->Id(), *IdOf(dir.Path(row.name)));
    }
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

// Reading ends at the end of the file, whatever an earlier call left in
// errno: a retry after an interruption must not take the end for one.
TEST(Reading, EndsAtTheEndWhateverErrnoHeld) {
  DiskDir dir;
  dir.Write("x.pem", "old head\nkept tail\n");
  int error = 0;
  const auto folder = Folder::Open(dir.Path(), error);
  ASSERT_TRUE(folder);
  FileToReplace file(folder, "x.pem");
  ASSERT_EQ(file.Open().kind, Kind::kDone);
  std::string start;
  errno = EINTR;
  EXPECT_TRUE(file.Start(1000, start));
  EXPECT_EQ(start, "old head\nkept tail\n");
  errno = EINTR;
  std::ostringstream all;
  all << file.bytes().rdbuf();
  EXPECT_EQ(all.str(), "old head\nkept tail\n");
}

#ifdef __linux__
// A read that fails is no end of the file: a regular file whose first byte
// cannot be read (a process's memory at address 0) turns the stream bad at
// the read that failed, whichever way it was opened.
TEST(Reading, AReadThatFailsIsNoEnd) {
  int error = 0;
  const auto folder = Folder::Open("/proc/self", error);
  ASSERT_TRUE(folder);
  FileToReplace file(folder, "mem");
  ASSERT_EQ(file.Open().kind, Kind::kDone);
  std::string start;
  EXPECT_FALSE(file.Start(100, start));
  std::istream& in = file.bytes();
  char byte = 0;
  EXPECT_FALSE(in.read(&byte, 1));
  EXPECT_TRUE(in.bad());
  const Opened opened = Open(Input{"/proc/self/mem", false, {}, Refusal::kNone, nullptr, {}, {}}, Links::kFollow);
  ASSERT_TRUE(opened.ok());
  Reader reader(*opened.file);
  EXPECT_EQ(ReadAtMost(reader, 100), "");
  EXPECT_TRUE(reader.bad());
  EXPECT_EQ(reader.error(), EIO);
}
#endif

TEST(Walking, ATemporaryNameInTheWayIsNamedAndNotRead) {
  DiskDir dir;
  // Killed runs' files, their letters at both ends of each range.
  const std::vector<std::string> leftovers = {".pemfields-abc123", ".pemfields-z09azz"};
  for (const std::string& name : leftovers) dir.Write(name, "a killed run's file");
  dir.Write(".pemfields-x1.pem", "a file of the user's, whose name only looks alike");
  dir.Write("x.pem", "old head\nkept tail\n");
  std::vector<std::string> named;
  std::vector<std::string> read;
  WalkOptions options;
  options.extensions = {".pem"};
  ForEachInput(
      {dir.Path()}, options,
      [&](const WalkNote& note) {
        EXPECT_EQ(note.kind, WalkNote::Kind::kLeftover);
        named.push_back(fs::u8path(note.folder).filename().u8string());
      },
      [&](Input& input) {
        read.push_back(fs::u8path(input.name).filename().u8string());
        return true;
      });
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, leftovers);
  EXPECT_EQ(read, (std::vector<std::string>{".pemfields-x1.pem", "x.pem"}));
  // A replacement beside it takes another name, one a walk would name too
  // were the run killed there, and leaves it be.
  size_t leftovers_midway = 0;
  HoldBeforeReplacing([&](const std::string&) {
    ForEachInput(
        {dir.Path()}, options,
        [&](const WalkNote& note) { leftovers_midway += note.kind == WalkNote::Kind::kLeftover; },
        [](Input&) { return true; });
  });
  const Replaced replaced = ReplaceIn(dir.Path(), "x.pem", "new head\n", 9);
  HoldBeforeReplacing(nullptr);
  ASSERT_EQ(replaced.kind, Kind::kDone);
  EXPECT_EQ(leftovers_midway, leftovers.size() + 1);
  EXPECT_EQ(ReadAll(dir.Path("x.pem")), "new head\nkept tail\n");
  EXPECT_EQ(ReadAll(dir.Path(".pemfields-abc123")), "a killed run's file");
}

}  // namespace
}  // namespace pemfields::files
