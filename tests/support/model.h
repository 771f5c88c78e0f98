// A second reader of listings, written plainly from the rules: the whole file split into lines, every field cut
// as its rule says, with text and date services of its own. The plug-in's reader, built for speed, must answer
// every request exactly as this one does.
#ifndef PEMFIELDS_TESTS_SUPPORT_MODEL_H_
#define PEMFIELDS_TESTS_SUPPORT_MODEL_H_

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemfields::testing::model {

// What a request gives the host.
struct Answer {
  enum Kind { kFailed, kNoSuchField, kNumber, kDate, kText } kind = kFailed;
  int32_t number = 0;
  uint16_t year = 0, month = 0, day = 0;
  std::string text;
};

// Every line: CR, LF and CR LF end one, a zero byte ends the text, a final
// break adds no empty line.
inline std::vector<std::string> Lines(std::string_view bytes) {
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  std::vector<std::string> lines;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(i, end - i));
    i = end + 1;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++i;
  }
  return lines;
}

// 1-based position of `pattern` in `text`, 0 when absent or either is empty.
inline int64_t Pos(const std::string& pattern, const std::string& text) {
  if (pattern.empty() || text.empty()) return 0;
  const size_t at = text.find(pattern);
  return at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

// At most `count` characters from 1-based `from`; empty when `from` is
// outside the text or `count` is negative.
inline std::string Cut(const std::string& text, int64_t from, int64_t count) {
  const auto length = static_cast<int64_t>(text.size());
  if (from < 1 || from > length || count < 0) return "";
  return text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(std::min(count, length - from + 1)));
}

// The integer grammar, for the short texts the fields hand it (at most four
// characters, so no value is out of range).
inline std::optional<int32_t> Integer(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  int base = 10;
  int sign = 1;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    base = 16;
    ++i;
  } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (text[i] == '-' || text[i] == '+') {
    sign = text[i] == '-' ? -1 : 1;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
  }
  return static_cast<int32_t>(sign * value);
}

// Days from 1 January 1970 of a proleptic Gregorian date (Hinnant's
// days_from_civil), or nullopt for no date of years 1 to 9999.
inline std::optional<int64_t> Day(uint16_t year, uint16_t month, uint16_t day) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > lengths[month - 1]) return std::nullopt;
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date of a validity line, as the three words handed on.
struct Parts {
  uint16_t year, month, day;
};
inline Parts ValidityParts(const std::string& line) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int32_t month = 0;
  const std::string name = Cut(line, 25, 3);
  for (int i = 0; i < 12; ++i) {
    if (name == kMonths[i]) month = i + 1;
  }
  std::optional<int32_t> year = Integer(Cut(line, 41, 4));
  if (!year) {
    year = 99;
    month = 1;
  }
  const int32_t day = Integer(Cut(line, 29, 2)).value_or(1);
  return {static_cast<uint16_t>(*year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)};
}

// A request holds at most the first 1 MiB of a file.
inline constexpr size_t kBound = size_t{1} << 20;

// The lines a request on `bytes` holds. Past the bound the file is cut
// there, and the line the cut falls in is lost, as it may go on; so is one
// ended by a CR as the last byte held, since an LF may follow, unless it is
// line 12, the last any field reads.
// (A zero byte held ends the text before the cut.)
inline bool CutAtTheBound(std::string_view bytes) {
  return bytes.size() > kBound && bytes.substr(0, kBound).find('\0') == std::string_view::npos;
}
inline std::vector<std::string> HeldLines(std::string_view bytes) {
  if (!CutAtTheBound(bytes)) return Lines(bytes);
  std::vector<std::string> lines = Lines(bytes.substr(0, kBound));
  const char last = bytes[kBound - 1];
  if (last != '\n' && !(last == '\r' && lines.size() == 13)) lines.pop_back();
  return lines;
}

// The lines a field needs held, up to the last it reads in the two-line
// layout; outside the catalogue, up to line 4.
inline size_t LinesNeeded(int32_t index) {
  static const size_t kNeeded[14] = {5, 5, 9, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 13};
  return index < 0 || index > 13 ? 5 : kNeeded[index];
}

// One request for field `index` of a file holding `bytes`.
inline Answer Read(std::string_view bytes, int32_t index) {
  const std::vector<std::string> lines = HeldLines(bytes);
  Answer failed;
  // Cut at the bound before the lines the field reads are complete.
  if (CutAtTheBound(bytes) && lines.size() < LinesNeeded(index)) return failed;
  const auto line = [&](int n) -> const std::string* {
    return n < static_cast<int>(lines.size()) ? &lines[static_cast<size_t>(n)] : nullptr;
  };
  const int one = lines.size() > 4 && Pos("Signature Algorithm:", lines[4]) != 0 ? 1 : 0;
  // No listing: a block opening on any line up to 12 (up to 11 where the
  // one-line layout reads no further).
  for (int n = 0; n < static_cast<int>(lines.size()) && n <= 12 - one; ++n) {
    std::string text = lines[static_cast<size_t>(n)];
    if (n == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (text.compare(0, 11, "-----BEGIN ") == 0) return failed;
  }
  if (lines.size() < 5) return failed;
  if (index < 0 || index > 13) {
    Answer none;
    none.kind = Answer::kNoSuchField;
    return none;
  }

  Answer answer;
  answer.kind = Answer::kText;
  const std::string* subject = line(10 - one);
  const auto component = [&](const std::string& key) -> std::optional<std::string> {
    if (subject == nullptr) return std::nullopt;
    const int64_t p = Pos(key, *subject);
    if (p == 0) return std::string();
    const std::string rest = Cut(*subject, p + static_cast<int64_t>(key.size()), INT64_MAX);
    return Cut(rest, 1, Pos(",", rest) - 1);
  };
  const auto date = [&](int n) -> std::optional<int64_t> {
    const std::string* validity = line(n - one);
    if (validity == nullptr) return std::nullopt;
    const Parts parts = ValidityParts(*validity);
    const std::optional<int64_t> day = Day(parts.year, parts.month, parts.day);
    if (day) {
      answer.year = parts.year;
      answer.month = parts.month;
      answer.day = parts.day;
    }
    return day;
  };
  const bool request = Pos("Request", lines[0]) != 0;
  switch (index) {
    case 0: {
      const std::string* version = line(2);
      if (version == nullptr) return failed;
      const std::optional<int32_t> value = Integer(Cut(*version, 18, 1));
      if (!value) return failed;
      answer.kind = Answer::kNumber;
      answer.number = *value;
      return answer;
    }
    case 1: {
      const std::string* serial = line(one ? 3 : 4);
      if (serial == nullptr) return failed;
      if (one) {
        const int64_t open = Pos("(", *serial), close = Pos(")", *serial);
        answer.text = Cut(*serial, open + 1, close - open - 1);
      } else {
        const std::string pairs = Cut(*serial, 13, INT64_MAX);
        for (size_t i = 1; i < pairs.size(); i += 3) answer.text += Cut(pairs, static_cast<int64_t>(i), 2);
      }
      return answer;
    }
    case 2:
    case 3: {
      if (request) return failed;  // no validity: no value
      if (!date(index == 2 ? 8 : 9)) return failed;
      answer.kind = Answer::kDate;
      return answer;
    }
    case 4: {
      if (request) return failed;
      const std::optional<int64_t> to = date(9);
      if (!to) return failed;
      const std::optional<int64_t> from = date(8);
      if (!from) return failed;
      answer.kind = Answer::kNumber;
      answer.number = static_cast<int32_t>(*to - *from);
      return answer;
    }
    case 11:
    case 12: {
      if (subject == nullptr) return failed;
      const std::string key = index == 11 ? "CN=" : "/Email=";
      const int64_t p = Pos(key, *subject);
      const std::string rest = p == 0 ? "" : Cut(*subject, p + static_cast<int64_t>(key.size()), INT64_MAX);
      const int64_t e = index == 11 ? Pos("/Email=", rest) : 0;
      answer.text = e == 0 ? rest : Cut(rest, 1, e - 1);
      return answer;
    }
    case 13: {
      const std::string* algorithm = line(12 - one);
      if (algorithm == nullptr) return failed;
      answer.text = Cut(*algorithm, 34, INT64_MAX);
      return answer;
    }
    default: {
      static const char* const kKeys[6] = {"C=", "SP=", "L=", "O=", "OU=", "T="};
      const std::optional<std::string> value = component(kKeys[index - 5]);
      if (!value) return failed;
      answer.text = *value;
      return answer;
    }
  }
}

// The host's buffer of `length` bytes and `guard` more, all `marker` at
// first, and the code, after a request with this answer: a value is written
// only where it fits, anything else writes nothing.
inline std::pair<int32_t, std::string> HostView(const Answer& answer, int32_t length, char marker, size_t guard) {
  std::string buffer(static_cast<size_t>(length > 0 ? length : 0) + guard, marker);
  const auto put = [&](const void* bytes, size_t size) { std::memcpy(buffer.data(), bytes, size); };
  switch (answer.kind) {
    case Answer::kFailed:
      return {-2, buffer};
    case Answer::kNoSuchField:
      return {-1, buffer};
    case Answer::kNumber:
      if (length < 4) return {-2, buffer};
      put(&answer.number, 4);
      return {1, buffer};
    case Answer::kDate: {
      if (length < 6) return {-2, buffer};
      const uint16_t words[3] = {answer.year, answer.month, answer.day};
      put(words, 6);
      return {4, buffer};
    }
    case Answer::kText: {
      if (length < 1) return {-2, buffer};
      const size_t n = std::min(answer.text.size(), static_cast<size_t>(length) - 1);
      put(answer.text.data(), n);
      buffer[n] = '\0';
      return {8, buffer};
    }
  }
  return {-2, buffer};
}

}  // namespace pemfields::testing::model

#endif  // PEMFIELDS_TESTS_SUPPORT_MODEL_H_
