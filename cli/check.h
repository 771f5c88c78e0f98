// Checking and mending files for the tool: reading them for the pure part, writing its plans.
#ifndef PEMFIELDS_CLI_CHECK_H_
#define PEMFIELDS_CLI_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "check/check.h"
#include "check/mend.h"
#include "check/read.h"
#include "dump/listing.h"
#include "files/open.h"
#include "files/walk.h"

namespace pemfields::cli {

using files::Input;

// A file's verdict, or why it could not be read; `unreadable` set makes the
// verdict kFailed.
struct FileCheck {
  check::Verdict verdict;
  std::string unreadable;
  std::string hint;  // for a file that reads wrong: what gives it a listing that reads right
};

// How many of an input's first bytes are read: those that decide a request's answers.
using check::kHeadBytes;

// The bytes of the input a request reads: a file's first kHeadBytes, or
// standard input's bytes, read already. The failure says why there are
// none. A file stays in `opened`, for what a hint says about it.
check::Failure ReadHead(const Input& input, std::string& bytes, files::Opened& opened);

// Checks the input against its first certificate or request block, opened
// once; a file that fails alike gets its hint.
FileCheck CheckFile(const Input& input);

// Why a file could not be checked, as users read it; empty when it could.
std::string FailureWords(const FileCheck& check);

struct FileMend {
  enum class State {
    kMended,
    kAlreadyRight,
    kNoBlock,  // nothing to mend it from
    kLeft,     // mending could lose what it holds: a damaged block, DER, a link
    kFailed,   // it could not be read or written
  } state = State::kFailed;
  std::string reason;  // why a file was left or not written, as users read it
};

// Mends the file as the pure part plans, only when its bytes change: read
// and replaced through the folder it was found in, keeping what it is
// (owner, group, mode, ACLs, extended attributes), the old bytes copied as a
// stream. A symbolic link, a file with several names, a read-only file, and
// one that changes while being mended are left as they are. `opened` is
// the input as files::Open gave it, links refused.
FileMend MendFile(const Input& input, files::Opened opened);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_CHECK_H_
