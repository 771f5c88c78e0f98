// A certificate listing as lines of bytes, with the two layout flags every field relies on.
#ifndef PEMFIELDS_DUMP_LISTING_H_
#define PEMFIELDS_DUMP_LISTING_H_

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pemfields::dump {

// Every line of `bytes`: CR, LF and CR LF each end a line, a zero byte ends
// the text, a final break adds no empty line. The reference splitting.
std::vector<std::string> SplitLines(std::string_view bytes);

// The lines of one request. Loading stops once the last line any field reads
// is complete (or at a zero byte, or at the end), so a listing followed by
// megabytes of other data costs no more than the listing itself; within
// those lines the answers are exactly those of the whole file.
class Listing {
 public:
  // The last line any field reads.
  static constexpr int kLastLine = 12;

  // Loads the named file up to line `last_line` (4 to kLastLine: what the
  // asked field reads); throws EFOpenError, or EStringListError when it has
  // fewer than five lines.
  explicit Listing(const char* path, int last_line = kLastLine);
  // The same from bytes in memory, which must outlive the listing.
  explicit Listing(std::string_view bytes, int last_line = kLastLine);
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Line `n`, counted from 0; throws EStringListError(n) when the listing has
  // no such line.
  std::string_view LineAt(int n) const;

  // How many of lines 0 to last_line exist.
  int line_count() const { return count_; }

  // 1 when line 4 holds "Signature Algorithm:" (the serial number fits on
  // line 3), else 0; later lines sit that much higher.
  int one_line_serial = 0;
  // Line 0 holds "Request": a certificate request, which has no validity.
  bool is_request = false;

 private:
  static constexpr int kLines = kLastLine + 1;
  static int LinesWanted(int last_line);
  // Finds further lines in data_[0, size); true once no more are needed.
  bool Scan(size_t size, bool at_end);
  void SetFlags();

  const char* data_ = nullptr;
  int lines_wanted_;
  int count_ = 0;
  size_t next_ = 0;    // where the next line starts
  size_t probed_ = 0;  // how far that line is known to hold no break
  std::array<size_t, kLines> begin_{};
  std::array<size_t, kLines> end_{};
  std::unique_ptr<char[]> heap_;
  char first_[4096];  // most listings' first lines fit in one read here
};

}  // namespace pemfields::dump

#endif  // PEMFIELDS_DUMP_LISTING_H_
