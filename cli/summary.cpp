// Counting checked and mended files, and the line of counts each run ends with.
#include "cli/summary.h"

#include <string>

#include "cli/printers.h"
#include "cli/words.h"

namespace pemfields::cli {

namespace {

std::string Number(size_t n) { return std::to_string(n); }

}  // namespace

// Every file counts once in checked_. The other counts each take one exact state, except wrong_,
// which counts every state that ReadsWrong accepts.
void CheckSummary::Count(const FileCheck& check) {
  const State state = Shown(check);
  ++checked_;
  right_ += state == State::kRight;
  wrong_ += ReadsWrong(state);
  no_block_ += state == State::kNoBlock;
  failed_ += state == State::kFailed;
}

void CheckSummary::Print(std::ostream& out) const {
  // checked_ chooses between singular and plural words; the five numbers fill the message's slots
  // in order.
  out << Words(Say::kCheckCounts, checked_,
               {Number(checked_), Number(right_), Number(wrong_), Number(no_block_), Number(failed_)})
      << "\n";
}

void MendSummary::Count(const FileMend& mend) {
  switch (mend.state) {
    case FileMend::State::kMended:
      ++mended_;
      break;
    case FileMend::State::kAlreadyRight:
      ++right_;
      break;
    case FileMend::State::kNoBlock:
    // Files without a block, files left as they are, and failures are all counted as left.
    case FileMend::State::kLeft:
    case FileMend::State::kFailed:
      ++left_;
      break;
  }
}

void MendSummary::Print(std::ostream& out, size_t folders_not_read) const {
  // The plural is chosen by left_. The note on unread folders joins the same line only when there
  // is at least one.
  out << Words(Say::kMendCounts, left_, {Number(mended_), Number(right_), Number(left_)});
  if (folders_not_read > 0) out << Words(Say::kFoldersNotRead, folders_not_read, {Number(folders_not_read)});
  out << "\n";
}

}  // namespace pemfields::cli
