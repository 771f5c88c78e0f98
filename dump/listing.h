// A certificate listing as lines of bytes, with the two layout flags every field relies on.
#ifndef PEMFIELDS_DUMP_LISTING_H_
#define PEMFIELDS_DUMP_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "dump/file.h"
#include "dump/layout.h"

namespace pemfields::dump {

// The lines of one request. Loading stops once the lines any field reads
// are complete (or at a zero byte, or at the end), so a listing followed by
// megabytes of other data costs no more than the listing itself; within
// those lines the answers are exactly those of the whole file. CR, LF and
// CR LF each end a line; a zero byte ends the text. A file whose encoded
// block starts on a line the fields read holds no listing, and fails.
class Listing {
 public:
  // The last line any field reads.
  static constexpr int kLastLine = layout::kLastLine;
  // The most bytes a request holds: the needed lines must end within them.
  // Far beyond any real listing (a line is a few KiB at most), small enough
  // that eight requests at once stay harmless in a 32-bit host.
  static constexpr size_t kMaxBytes = size_t{1} << 20;

  // Loads the named file up to line kLastLine, where a block must not start.
  // Throws EFOpenError when the file cannot be opened or read, EStreamError
  // when the lines up to `last_line` (4 to kLastLine: what the asked field
  // reads) run past kMaxBytes, ENoListing when a "-----BEGIN " line stands
  // at or before the last line the fields read, EStringListError when it has
  // fewer than five lines.
  static Listing FromFile(const char* path, int last_line = kLastLine);
  // The same over bytes in memory, which must outlive the listing; the bound
  // fails naming `name`.
  static Listing FromBytes(std::string_view bytes, int last_line = kLastLine, std::string_view name = "-");

  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Line `n`, counted from 0; throws EStringListError(n) when the listing has
  // no such line.
  std::string_view LineAt(int n) const;

  // 1 when line 4 holds "Signature Algorithm:" (the serial number fits on
  // line 3), else 0; later lines sit that much higher.
  int one_line_serial() const;
  // Line 0 holds "Request": a certificate request, which has no validity.
  bool is_request() const;

  // Room for `n` bytes of a text joined from pieces of a line, or nullptr
  // when they do not fit: a serial number of up to 32 bytes needs no heap.
  // The listing's own, like its lines, so any thread's request has its own.
  char* JoinRoom(size_t n) const { return n <= sizeof joined_ ? joined_ : nullptr; }

 private:
  // The vectors a scan uses: 16-byte ones, which every x86-64 processor
  // has, or 32-byte ones; the widest the processor has. The tests reach
  // both through a friend of their own.
  enum class Vectors { kNarrow, kWide };
  static Vectors BestVectors();
  friend struct ScanWidths;

  static constexpr int kLines = kLastLine + 1;
  // Where a scan stands. The steps take it by reference and are inlined, so
  // it lives in registers: members would be reloaded after every store of a
  // line's offsets.
  struct Cursor;
  Listing(const char* path, int last_line);
  Listing(std::string_view bytes, int last_line, std::string_view name, Vectors vectors);
  // Finds further lines in data_[0, size); true once no more are needed.
  bool Scan(size_t size, bool at_end);
  // The scan's steps: lines ending inside whole 64-byte blocks, then byte by
  // byte what those leave.
  template <Vectors kVectors>
  void ScanBlocks(Cursor& at);
  void ScanBlocksWide(Cursor& at);
  bool ScanBytes(Cursor& at);
  void AddLine(Cursor& at, size_t begin, size_t end);
  // Whether the lines the request must have are loaded: fewer is a failure
  // only when the bound, not the text, ends them.
  bool HasNeededLines() const { return count_ >= lines_needed_; }
  // Fails a file whose block starts where the fields read, then a file
  // without line 4, which decides the layout; the flags are only worked out
  // for the fields that use them.
  void RequireListing() const;
  // Throws ENoListing when line `n` opens a block on a line the fields read.
  void RefuseBlockAt(int n) const;

  const char* data_ = nullptr;
  Vectors vectors_;
  int lines_needed_;
  int count_ = 0;
  // Lines to find before a look at the next one's first byte: a field that
  // does not read the last line needs only to know that no block opens it.
  size_t stop_ = static_cast<size_t>(lines_needed_ >= kLines ? kLines : kLines - 1);
  size_t next_ = 0;    // where the next line starts
  size_t probed_ = 0;  // how far the line at next_ is known to hold no break
  bool dash_ = false;  // a line found starts with a dash
  // Offsets of the lines found; only the first count_ are ever read.
  size_t begin_[kLines];
  size_t end_[kLines];
  std::unique_ptr<char[]> heap_;
  mutable char joined_[64];
  // Most listings' first lines fit in one read here.
  alignas(64) char first_[4096];
};

}  // namespace pemfields::dump

#endif  // PEMFIELDS_DUMP_LISTING_H_
