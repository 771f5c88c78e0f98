// Loading a listing: one open, one size query, reads until the needed lines are complete, one close.
#include "dump/listing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "dump/file.h"
#include "text/errors.h"
#include "text/text.h"

namespace pemfields::dump {

namespace {

bool EndsText(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The first CR, LF or zero byte in [from, size), or size. Finding line ends
// is most of a request's own work, so sixteen bytes at a time where the
// processor allows.
size_t FindLineEnd(const char* data, size_t from, size_t size) {
  size_t i = from;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)), _mm_cmpeq_epi8(bytes, zero));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < size && !EndsText(data[i])) ++i;
  return i;
}

}  // namespace

int Listing::LinesWanted(int last_line) {
  // Line 4 decides the layout; no field reads past kLastLine.
  return std::clamp(last_line, 4, kLastLine) + 1;
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] != '\0') {
    size_t end = pos;
    while (end < bytes.size() && !EndsText(bytes[end])) ++end;
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

Listing::Listing(std::string_view bytes, int last_line) : data_(bytes.data()), lines_wanted_(LinesWanted(last_line)) {
  Scan(bytes.size(), true);
  SetFlags();
}

Listing::Listing(const char* path, int last_line) : lines_wanted_(LinesWanted(last_line)) {
  if (path == nullptr) throw text::EFOpenError("");
  InputFile file(path);
  const uint64_t size = file.size();
  char* buffer = first_;
  size_t capacity = sizeof first_;
  size_t length = 0;
  for (;;) {
    if (length == capacity) {
      // Long lines: grow geometrically so copying stays linear. A line
      // longer than the address space can hold fails as memory does.
      if (capacity > std::numeric_limits<size_t>::max() / 4) throw std::bad_alloc();
      const size_t grown = capacity * 4;
      std::unique_ptr<char[]> bigger(new char[grown]);
      std::memcpy(bigger.get(), buffer, length);
      heap_ = std::move(bigger);
      buffer = heap_.get();
      capacity = grown;
    }
    const size_t got = file.Read(buffer + length, capacity - length);
    length += got;
    // The reported size saves a last empty read; a size of 0 (some system
    // files) means read until the system says the end.
    const bool at_end = got == 0 || (size > 0 && length >= size);
    data_ = buffer;
    if (Scan(length, at_end)) break;
  }
  SetFlags();
}

bool Listing::Scan(size_t size, bool at_end) {
  while (count_ < lines_wanted_) {
    if (next_ == size) return at_end;
    if (data_[next_] == '\0') return true;
    const size_t end = FindLineEnd(data_, probed_ > next_ ? probed_ : next_, size);
    probed_ = end;
    if (end == size && !at_end) return false;  // the line may go on
    size_t next = end;
    if (end < size && data_[end] == '\r') {
      ++next;
      // Whether an LF follows decides where the next line starts; the last
      // needed line does not care.
      if (next == size && !at_end && count_ + 1 < lines_wanted_) return false;
    }
    if (next < size && data_[next] == '\n') ++next;
    begin_[static_cast<size_t>(count_)] = next_;
    end_[static_cast<size_t>(count_)] = end;
    ++count_;
    next_ = next;
  }
  return true;
}

void Listing::SetFlags() {
  one_line_serial = text::TextPos("Signature Algorithm:", LineAt(4)) != 0 ? 1 : 0;
  is_request = text::TextPos("Request", LineAt(0)) != 0;
}

std::string_view Listing::LineAt(int n) const {
  if (n < 0 || n >= count_) throw text::EStringListError(n);
  const auto i = static_cast<size_t>(n);
  return {data_ + begin_[i], end_[i] - begin_[i]};
}

}  // namespace pemfields::dump
