// Loading a listing: one open, reads until the needed lines are complete, one close.
#include "dump/listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// 32-byte vectors where the processor has them, chosen once at loading.
#define PEMFIELDS_WIDE_SCAN 1
#include <immintrin.h>
#endif

#include "dump/file.h"
#include "dump/layout.h"
#include "dump/pem_format.h"
#include "text/errors.h"
#include "text/lines.h"
#include "text/text.h"

// The scan's steps keep the cursor in registers only when they are inlined
// into the loading loop; left to itself the compiler may not.
#if defined(__GNUC__)
#define PEMFIELDS_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PEMFIELDS_ALWAYS_INLINE inline
#endif

namespace pemfields::dump {

namespace {

// A line break, or a zero byte, which ends the text.
bool EndsText(char c) { return text::StartsBreak(c) || c == '\0'; }

// The lines the asked field reads: the layout line decides the layout, and
// no field reads past kLastLine.
int LinesNeeded(int last_line) { return std::clamp(last_line, layout::kLayoutLine, Listing::kLastLine) + 1; }

using text::StartsWith;

#ifdef __SSE2__
// One bit for each byte of 13 or less among the 64 bytes at `p`: every CR,
// LF and zero byte, and the rare other control bytes, which the caller skips.
uint64_t LowBytesIn64(const char* p) {
  // Adding 114 with saturation sets a byte's top bit exactly when it is 14
  // or more (14 + 114 = 128; the rest stops at 255), so the top bits read
  // straight off are the other bytes.
  const __m128i lift = _mm_set1_epi8(114);
  uint64_t high = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    high |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_adds_epu8(bytes, lift)))) << (16 * k);
  }
  return ~high;
}
#endif

#ifdef PEMFIELDS_WIDE_SCAN
// The same in two 32-byte steps. Inlined only into code built for them.
__attribute__((target("avx2"))) inline uint64_t LowBytesIn64Wide(const char* p) {
  const __m256i lift = _mm256_set1_epi8(114);
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(first, lift)));
  const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(second, lift)));
  return ~(static_cast<uint64_t>(high) << 32 | low);
}

bool HasWideVectors() {
  __builtin_cpu_init();  // may run before the library's own start-up has
  return __builtin_cpu_supports("avx2");
}
#endif

// Whether `kMarker` stands anywhere in `line`, as TextPos finds it. Only the
// last byte of each window is looked at first, and the window moves past it
// as far as the marker allows, so a line without it costs a few steps. It
// pays: TextPos, with its library call, costs a one-line listing's request
// about 130 instructions more (1,030 against 900).
template <const std::string_view& kMarker>
bool HasMarker(std::string_view line) {
  // How far a window may move on, by its last byte: to just past it, or to
  // the marker's last earlier occurrence of that byte.
  static constexpr struct Skip {
    static_assert(kMarker.size() < 256);
    uint8_t by[256];
    constexpr Skip() : by() {
      for (auto& skip : by) skip = static_cast<uint8_t>(kMarker.size());
      for (size_t k = 0; k + 1 < kMarker.size(); ++k)
        by[static_cast<unsigned char>(kMarker[k])] = static_cast<uint8_t>(kMarker.size() - 1 - k);
    }
  } kSkip;
  for (size_t at = 0; line.size() - at >= kMarker.size();) {
    const auto last = static_cast<unsigned char>(line[at + kMarker.size() - 1]);
    if (last == static_cast<unsigned char>(kMarker.back()) && line[at] == kMarker[0] &&
        std::memcmp(line.data() + at, kMarker.data(), kMarker.size()) == 0) {
      return true;
    }
    at += kSkip.by[last];
  }
  return false;
}

#ifdef __SSE2__
// Bytes of 13 or less in 64 bytes, with the vectors chosen.
template <bool kWide>
PEMFIELDS_ALWAYS_INLINE uint64_t LowBytesIn(const char* p) {
#ifdef PEMFIELDS_WIDE_SCAN
  if constexpr (kWide) return LowBytesIn64Wide(p);
#endif
  return LowBytesIn64(p);
}
#endif

#ifdef PEMFIELDS_WIDE_SCAN
const bool kWideBest = HasWideVectors();
#else
constexpr bool kWideBest = false;
#endif

}  // namespace

struct Listing::Cursor {
  const char* data;
  size_t size;    // bytes read so far
  bool at_end;    // no more will come
  size_t next;    // where the next line starts
  size_t probed;  // how far the line at next is known to hold no break
  // Unsigned, as wide as an offset: no widening of the index at each line.
  size_t count;
  // How many lines to find: all kLines, or, for a field that does not read
  // the last, one fewer and a look at that line's first byte.
  size_t stop;
  // Whether a line found so far starts with a dash, as a BEGIN line does.
  bool dash;
};

Listing Listing::FromFile(const char* path, int last_line) { return Listing(path, last_line); }

Listing Listing::FromBytes(std::string_view bytes, int last_line, std::string_view name) {
  return Listing(bytes, last_line, name, BestVectors());
}

Listing::Vectors Listing::BestVectors() { return kWideBest ? Vectors::kWide : Vectors::kNarrow; }

Listing::Listing(std::string_view bytes, int last_line, std::string_view name, Vectors vectors)
    // Wide vectors only where the processor has them.
    : data_(bytes.data()), vectors_(kWideBest ? vectors : Vectors::kNarrow), lines_needed_(LinesNeeded(last_line)) {
  const bool whole = bytes.size() <= kMaxBytes;
  if (!Scan(whole ? bytes.size() : kMaxBytes, whole) && !HasNeededLines()) {
    throw text::EStreamError::LineTooLong(name, kMaxBytes);
  }
  RequireListing();
}

Listing::Listing(const char* path, int last_line) : vectors_(BestVectors()), lines_needed_(LinesNeeded(last_line)) {
  if (path == nullptr) text::ThrowOpenError("");
  InputFile file(path);
  char* buffer = first_;
  size_t capacity = sizeof first_;
  size_t length = 0;
  for (;;) {
    if (length == capacity) {
      if (capacity == kMaxBytes) {
        // Full to the bound. A file that ends right there is read whole,
        // whichever field is asked, so a block on its last line is seen.
        char more;
        if (file.Read(&more, 1) == 0) {
          Scan(length, true);
          break;
        }
        // Past the bound only lines looked at for a block may be missing:
        // a block after 1 MiB of lines goes unseen.
        if (HasNeededLines()) break;
        throw text::EStreamError::LineTooLong(path, kMaxBytes);
      }
      // Long lines: straight to the bound, so nothing is copied twice and
      // the pages a request touches never exceed it.
      heap_.reset(new char[kMaxBytes]);
      std::memcpy(heap_.get(), buffer, length);
      buffer = heap_.get();
      capacity = kMaxBytes;
    }
    const size_t got = file.Read(buffer + length, capacity - length);
    length += got;
    // Only an empty read tells the end: a listing whose lines are all in
    // the first read never asks again.
    const bool at_end = got == 0;
    data_ = buffer;
    if (Scan(length, at_end)) break;
  }
  RequireListing();
}

PEMFIELDS_ALWAYS_INLINE bool Listing::Scan(size_t size, bool at_end) {
  Cursor at{data_, size, at_end, next_, probed_ > next_ ? probed_ : next_, static_cast<size_t>(count_), stop_, dash_};
#ifdef PEMFIELDS_WIDE_SCAN
  if (vectors_ == Vectors::kWide) {
    ScanBlocksWide(at);
  } else {
    ScanBlocks<Vectors::kNarrow>(at);
  }
#elif defined(__SSE2__)
  ScanBlocks<Vectors::kNarrow>(at);
#endif
  const bool done = ScanBytes(at);
  next_ = at.next;
  count_ = static_cast<int>(at.count);
  probed_ = at.probed;
  stop_ = at.stop;
  dash_ = at.dash;
  return done;
}

PEMFIELDS_ALWAYS_INLINE void Listing::AddLine(Cursor& at, size_t begin, size_t end) {
  // A line's first byte is always there: a line ends at a break or at the
  // text's end, never before it starts.
  at.dash |= at.data[begin] == '-';
  begin_[at.count] = begin;
  end_[at.count] = end;
  ++at.count;
}

#ifdef __SSE2__
// The usual case: lines ending in LF or CR LF, inside whole 64-byte blocks.
// At anything else (a zero byte, a CR at the end of what was read, a
// partial last block) it stops, and the byte loop takes over. The breaks
// are those of text/lines.h, found 64 bytes at a time. It pays: with the
// byte loop alone a request on the examples costs about 4,300 instructions
// instead of 944 (3,900 instead of 916 on a one-line serial).
template <Listing::Vectors kVectors>
PEMFIELDS_ALWAYS_INLINE void Listing::ScanBlocks(Cursor& at) {
  if (at.count >= at.stop) return;
  const char* const data = at.data;
  const size_t size = at.size;
  size_t base = at.probed & ~size_t{63};
  if (size - base < 64) return;
  // Locals, so that they stay in registers wherever the cursor lives.
  size_t next = at.next;
  size_t count = at.count;
  const size_t stop = at.stop;
  bool dash = at.dash;
  size_t probed;
  // Bit k stands for byte base + k: the bits below `probed` are done.
  uint64_t m = LowBytesIn<kVectors == Vectors::kWide>(data + base) & ~uint64_t{0} << (at.probed - base);
  for (;;) {
    while (m != 0) {
      const size_t end = base + static_cast<size_t>(__builtin_ctzll(m));
      m &= m - 1;
      const char c = data[end];
      if (c != '\n') {
        if (c != '\r' || end + 1 == size) {
          if (c != '\r' && c != '\0') continue;  // another control byte inside a line
          probed = end;                          // the byte loop takes it from here
          goto done;
        }
      }
      // A line ends here: at an LF, a CR, or a CR LF.
      begin_[count] = next;
      end_[count] = end;
      dash |= data[next] == '-';
      next = end + 1;
      // Only a CR's next byte is looked at: a CR here is never the last byte.
      if (c == '\r' && text::ContinuesBreak(c, data[next])) {
        ++next;
        m &= next - base < 64 ? ~uint64_t{0} << (next - base) : 0;  // the LF's own bit
      }
      if (++count == stop) {
        probed = next;
        goto done;
      }
    }
    base += 64;
    if (size - base < 64) {
      probed = base;
      goto done;
    }
    m = LowBytesIn<kVectors == Vectors::kWide>(data + base);
    // An LF whose CR ended the last block belongs to that break.
    if (next > base) m &= ~uint64_t{0} << (next - base);
  }
done:
  at.next = next;
  at.count = count;
  at.dash = dash;
  at.probed = probed;
}
#endif

#ifdef PEMFIELDS_WIDE_SCAN
// The block step built for 32-byte vectors, with everything it calls.
__attribute__((target("avx2"), flatten)) void Listing::ScanBlocksWide(Cursor& at) {
  // A copy of its own, which stays in registers: the caller's is in memory
  // once the call is not inlined.
  Cursor here = at;
  ScanBlocks<Vectors::kWide>(here);
  at = here;
}
#endif

// One byte at a time: what the block step left, and everything where the
// processor has no SSE2. False when the last line may go on past `size`.
PEMFIELDS_ALWAYS_INLINE bool Listing::ScanBytes(Cursor& at) {
  const char* const data = at.data;
  const size_t size = at.size;
  if (at.probed < at.next) at.probed = at.next;
  for (;;) {
    if (at.count >= at.stop) {
      if (at.stop == kLines) return true;
      // The last line, which this field does not read: only a block
      // opening there matters, and only a dash can start one. With a dash,
      // the line is found whole, as for any field.
      if (at.next < size) {
        if (data[at.next] != '-') return true;
        at.stop = kLines;
        continue;
      }
      if (at.at_end) return true;
      at.probed = at.next;
      return false;
    }
    const size_t start = at.next;
    size_t end = at.probed > start ? at.probed : start;
    while (end < size && !EndsText(data[end])) ++end;
    if (end == size) {
      at.probed = end;
      if (!at.at_end) return false;
      if (start == size) break;
      at.next = end;  // a last line without a break
    } else if (data[end] == '\0') {
      // A zero byte ends the text: a line it ends is the last.
      if (end > start) AddLine(at, start, end);
      break;
    } else {
      // A CR's LF may be the next read's first byte, so the next line's
      // start waits for it (the last line looked at does not).
      if (end + 1 == size && data[end] == '\r' && !at.at_end && at.count + 1 < kLines) {
        at.probed = end;
        return false;
      }
      at.next = end + text::BreakAt({data, size}, end);
    }
    AddLine(at, start, end);
  }
  return true;
}

void Listing::RequireListing() const {
  // Only a dash, or a byte order mark on line 0, can start a BEGIN line: the
  // scan noted whether any line starts with one.
  if (dash_ || (count_ > 0 && data_[begin_[0]] == pem::kByteOrderMark[0])) {
    for (int n = 0; n < count_; ++n) RefuseBlockAt(n);
  }
  LineAt(layout::kLayoutLine);
}

void Listing::RefuseBlockAt(int n) const {
  std::string_view line(data_ + begin_[n], end_[n] - begin_[n]);
  if (n == 0) line = pem::WithoutByteOrderMark(line);
  if (!StartsWith(line, pem::kBeginMarker)) return;
  // The one-line layout reads a line less, so its block may start there.
  if (n == kLastLine && one_line_serial() == 1) return;
  line.remove_prefix(pem::kBeginMarker.size());
  throw text::ENoListing(line.substr(0, line.find(pem::kDashes)), n);
}

int Listing::one_line_serial() const { return HasMarker<layout::kOneLineMarker>(LineAt(layout::kLayoutLine)) ? 1 : 0; }

bool Listing::is_request() const { return HasMarker<layout::kRequestMarker>(LineAt(layout::kHeadingLine)); }

std::string_view Listing::LineAt(int n) const {
  if (n < 0 || n >= count_) text::ThrowNoLine(n);
  return {data_ + begin_[n], end_[n] - begin_[n]};
}

}  // namespace pemfields::dump
