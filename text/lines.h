// Line breaks: CR, LF and CR LF each end a line, wherever text is split into lines.
#ifndef PEMFIELDS_TEXT_LINES_H_
#define PEMFIELDS_TEXT_LINES_H_

#include <cstddef>
#include <string_view>

namespace pemfields::text {

// Whether `c` starts a line break.
constexpr bool StartsBreak(char c) { return c == '\r' || c == '\n'; }

// Whether `next`, right after `first`, belongs to the break `first` starts:
// an LF after a CR.
constexpr bool ContinuesBreak(char first, char next) { return first == '\r' && next == '\n'; }

// The length of the line break at `at`: 2 for CR LF, 1 for a CR or an LF
// alone, 0 when none starts there (or `at` is past the end).
constexpr size_t BreakAt(std::string_view text, size_t at) {
  if (at >= text.size() || !StartsBreak(text[at])) return 0;
  return at + 1 < text.size() && ContinuesBreak(text[at], text[at + 1]) ? 2 : 1;
}

// A text's lines one at a time, none held: each its start and its bytes
// without the break, so text of any shape costs nothing per line. A text
// that ends in a break has no empty line after it.
class Lines {
 public:
  explicit constexpr Lines(std::string_view text) : text_(text) {}
  // The next line; false past the last.
  constexpr bool Next(size_t& start, std::string_view& line) {
    if (at_ >= text_.size()) return false;
    size_t end = at_;
    while (end < text_.size() && !StartsBreak(text_[end])) ++end;
    start = at_;
    line = text_.substr(at_, end - at_);
    at_ = end + BreakAt(text_, end);
    return true;
  }
  // Where the next line starts.
  constexpr size_t at() const { return at_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace pemfields::text

#endif  // PEMFIELDS_TEXT_LINES_H_
