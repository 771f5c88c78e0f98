// Whether a file reads right, and mending it in place: the plug-in's values against the certificate's own.
#ifndef PEMFIELDS_CLI_CHECK_H_
#define PEMFIELDS_CLI_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/inputs.h"
#include "cli/report.h"

namespace pemfields::cli {

// A field whose value in the file is not the certificate's.
struct Difference {
  int32_t field;
  std::string shown;        // what the plug-in reads from the file
  std::string certificate;  // what it reads from the listing of the file's first block
};

struct Check {
  enum class State { kRight, kWrong, kNoBlock, kFailed } state = State::kFailed;
  std::vector<Difference> differences;
  std::string failure;  // why the file could not be checked
};

// Compares the fourteen values the plug-in reads from the file (UTF-8 name)
// with those it reads from the listing the writer makes of the file's first
// certificate or request block. `read`, when given, is the file's record of
// all fourteen fields, read already.
// Only blocks that start within the first `scan_limit` bytes are looked for.
Check CheckFile(const std::string& path, const Record* read = nullptr, size_t scan_limit = SIZE_MAX);

// Prints checks one file at a time: text (a line per file that reads wrong,
// then the counts), JSON (an object per file) or CSV (a row per differing
// field). Failures go to `err`.
class CheckPrinter {
 public:
  virtual ~CheckPrinter() = default;
  virtual void File(const std::string& name, const Check& check) = 0;
  virtual void End() {}
};
std::unique_ptr<CheckPrinter> MakeCheckPrinter(Form form, std::ostream& out, std::ostream& err);

struct Mend {
  enum class State {
    kMended,
    kAlreadyRight,
    kNoBlock,  // nothing to mend it from
    kLeft,     // mending could lose what it holds: a damaged block, DER, a link
    kFailed,   // it could not be read or written
  } state = State::kFailed;
  std::string reason;  // why a file was left or not written
};

// Rewrites the file as the listing lines of its first certificate or request
// block followed by every block it held, each unchanged and in order; written
// whole, keeping its mode, and only when its bytes change. A file with no
// such block, a damaged block, DER, or a symbolic link is left as it is.
Mend MendFile(const std::string& path);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_CHECK_H_
