// Loading a listing: one open, one size query, reads until the needed lines are complete, one close.
#include "dump/listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "dump/file.h"
#include "dump/layout.h"
#include "text/errors.h"
#include "text/text.h"

namespace pemfields::dump {

namespace {

bool EndsText(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The layout line decides the layout; no field reads past kLastLine.
int LinesWanted(int last_line) { return std::clamp(last_line, layout::kLayoutLine, Listing::kLastLine) + 1; }

#ifdef __SSE2__
// One bit for each byte of 13 or less among the 64 bytes at `p`: every CR,
// LF and zero byte, and the rare other control bytes, which the caller skips.
uint64_t LowBytesIn64(const char* p) {
  const __m128i thirteen = _mm_set1_epi8(13);
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Saturating subtraction leaves zero exactly for 0 to 13, and uses each
    // byte once.
    const __m128i low = _mm_cmpeq_epi8(_mm_subs_epu8(bytes, thirteen), zero);
    mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(low))) << (16 * k);
  }
  return mask;
}
#endif

}  // namespace

Listing Listing::FromFile(const char* path, int last_line) { return Listing(path, last_line, Spelling::kHost); }

Listing Listing::FromUtf8File(const char* path, int last_line) { return Listing(path, last_line, Spelling::kUtf8); }

Listing Listing::FromBytes(std::string_view bytes, int last_line, std::string_view name) {
  return Listing(bytes, last_line, name);
}

Listing::Listing(std::string_view bytes, int last_line, std::string_view name)
    : data_(bytes.data()), lines_wanted_(LinesWanted(last_line)) {
  const bool whole = bytes.size() <= kMaxBytes;
  if (!Scan(whole ? bytes.size() : kMaxBytes, whole)) throw text::EStreamError::LineTooLong(name, kMaxBytes);
  RequireLayoutLine();
}

Listing::Listing(const char* path, int last_line, Spelling spelling) : lines_wanted_(LinesWanted(last_line)) {
  if (path == nullptr) throw text::EFOpenError("");
  InputFile file(path, spelling);
  const uint64_t size = file.size();
  char* buffer = first_;
  size_t capacity = sizeof first_;
  size_t length = 0;
  for (;;) {
    if (length == capacity) {
      // Long lines: straight to the bound, so nothing is copied twice and
      // the pages a request touches never exceed it.
      if (capacity == kMaxBytes) throw text::EStreamError::LineTooLong(path, kMaxBytes);
      heap_.reset(new char[kMaxBytes]);
      std::memcpy(heap_.get(), buffer, length);
      buffer = heap_.get();
      capacity = kMaxBytes;
    }
    const size_t got = file.Read(buffer + length, capacity - length);
    length += got;
    // The reported size saves a last empty read; a size of 0 (some system
    // files) means read until the system says the end.
    const bool at_end = got == 0 || (size > 0 && length >= size);
    data_ = buffer;
    if (Scan(length, at_end)) break;
  }
  RequireLayoutLine();
}

bool Listing::Scan(size_t size, bool at_end) {
  // The state in locals while it runs: members would be reloaded after
  // every store of a line's offsets.
  const char* const data = data_;
  size_t block = block_;
  uint64_t ends = ends_;
  size_t next = next_;
  size_t probed = probed_ > next ? probed_ : next;
  // Unsigned, as wide as an offset: no widening of the index at each line.
  size_t count = static_cast<size_t>(count_);
  const auto wanted = static_cast<size_t>(lines_wanted_);
  bool done = true;
  const auto add = [&](size_t begin, size_t end) {
    begin_[count] = begin;
    end_[count] = end;
    ++count;
  };
#ifdef __SSE2__
  // The usual case first: lines ending in LF or CR LF, inside whole 64-byte
  // blocks; at anything else (a zero byte, a CR at the end of what was read,
  // a partial last block) the plain loop below takes over.
  if (count < wanted) {
    if (probed < next) probed = next;
    size_t base = probed & ~size_t{63};
    if (size - base >= 64) {
      if (base != block) {
        block = base;
        ends = LowBytesIn64(data + base);
      }
      // Bit k stands for byte base + k: the bits below `probed` are done.
      uint64_t m = ends & ~uint64_t{0} << (probed - base);
      // The state moves on block by block in registers; `probed` is only
      // written where the loop stops.
      bool stop = false;
      for (;;) {
        for (; m != 0; m &= m - 1) {
          const size_t at = base + static_cast<unsigned>(__builtin_ctzll(m));
          const char c = data[at];
          if (c == '\n') {
            add(next, at);
            next = at + 1;
          } else if (c == '\r' && at + 1 < size) {
            add(next, at);
            next = at + 1;
            if (data[next] == '\n') {
              ++next;
              if (next - base <= 64) m &= m - 1;  // the LF's own bit, when in this block
            }
          } else if (c == '\0' || c == '\r') {
            probed = at;
            stop = true;  // the plain loop below takes it from here
            break;
          } else {
            continue;  // another control byte inside a line
          }
          if (count == wanted) {
            probed = at + 1;
            stop = true;
            break;
          }
        }
        if (stop) break;
        base += 64;
        if (size - base < 64) {
          probed = base;
          break;
        }
        block = base;
        ends = LowBytesIn64(data + base);
        // An LF whose CR ended the last block belongs to that break.
        m = next > base ? ends & ~uint64_t{0} << (next - base) : ends;
      }
    }
  }
  if (probed < next) probed = next;
#endif
  // One byte at a time: what the block loop left, and everything where the
  // processor has no SSE2.
  while (count < wanted) {
    const size_t start = next;
    size_t end = probed > start ? probed : start;
    while (end < size && !EndsText(data[end])) ++end;
    if (end == size) {
      probed = end;
      if (!at_end) {
        done = false;  // the line may go on
        break;
      }
      if (start == size) break;
      next = end;  // a last line without a break
    } else if (data[end] == '\n') {
      next = end + 1;
    } else if (data[end] == '\0') {
      // A zero byte ends the text: a line it ends is the last.
      if (end > start) add(start, end);
      break;
    } else {
      // CR: an LF right after it belongs to the same break, so the next
      // line's start waits for that byte (the last needed line does not).
      size_t after = end + 1;
      if (after == size && !at_end && count + 1 < wanted) {
        probed = end;
        done = false;
        break;
      }
      if (after < size && data[after] == '\n') ++after;
      next = after;
    }
    add(start, end);
  }
  block_ = block;
  ends_ = ends;
  next_ = next;
  count_ = static_cast<int>(count);
  probed_ = probed;
  return done;
}

void Listing::RequireLayoutLine() const { LineAt(layout::kLayoutLine); }

int Listing::one_line_serial() const {
  // TextPos's meaning, by the library's search: its byte-wise comparison
  // suits short keys, not this twenty-byte marker.
  return LineAt(layout::kLayoutLine).find(layout::kOneLineMarker) != std::string_view::npos ? 1 : 0;
}

bool Listing::is_request() const { return text::TextPos(layout::kRequestMarker, LineAt(layout::kHeadingLine)) != 0; }

std::string_view Listing::LineAt(int n) const {
  if (n < 0 || n >= count_) throw text::EStringListError(n);
  return {data_ + begin_[n], end_[n] - begin_[n]};
}

}  // namespace pemfields::dump
