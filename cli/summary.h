// The counts a check or a mend ends with in the text form, kept apart from the lines printed per file.
#ifndef PEMFIELDS_CLI_SUMMARY_H_
#define PEMFIELDS_CLI_SUMMARY_H_

#include <cstddef>
#include <ostream>

#include "cli/check.h"

namespace pemfields::cli {

// Files checked, by the state each is shown in.
class CheckSummary {
 public:
  void Count(const FileCheck& check);
  void Print(std::ostream& out) const;

 private:
  size_t checked_ = 0, right_ = 0, wrong_ = 0, no_block_ = 0, failed_ = 0;
};

// Files mended, already right and left, and the folders a walk could not read.
class MendSummary {
 public:
  void Count(const FileMend& mend);
  void Print(std::ostream& out, size_t folders_not_read) const;

 private:
  size_t mended_ = 0, right_ = 0, left_ = 0;
};

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_SUMMARY_H_
