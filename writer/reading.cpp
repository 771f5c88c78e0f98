// The numbers, times and identifiers of the facts read from their encoding, and the contents checked.
#include "writer/reading.h"

#include <cstdint>

#include "text/date.h"
#include "text/utf8.h"
#include "writer/der.h"

namespace pemfields::writer {

namespace {

// --- Numbers of any length ----------------------------------------------------

// `decimal` (digits, most significant first) times `factor` plus `add`.
void MultiplyAdd(std::string& decimal, unsigned factor, unsigned add) {
  // Schoolbook multiplication from the least significant digit, with `add` as the first carry;
  // whatever carry is left goes in front. For example, "12" times 256 plus 3: 2*256+3 = 515 leaves
  // 5 and carries 51, 1*256+51 = 307 leaves 7 and carries 30, and the carry prepends "30", giving
  // "3075".
  unsigned carry = add;
  for (size_t i = decimal.size(); i-- > 0;) {
    const unsigned digit = static_cast<unsigned>(decimal[i] - '0') * factor + carry;
    decimal[i] = static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  for (; carry > 0; carry /= 10) decimal.insert(decimal.begin(), static_cast<char>('0' + carry % 10));
}

// `decimal` minus `small`, which it is not less than.
void Subtract(std::string& decimal, unsigned small) {
  // A borrow is taken by adding one to what is left of `small`, and the walk stops once nothing is
  // left to take away.
  for (size_t i = decimal.size(); i-- > 0 && small > 0;) {
    int digit = decimal[i] - '0' - static_cast<int>(small % 10);
    small /= 10;
    if (digit < 0) {
      digit += 10;
      ++small;
    }
    decimal[i] = static_cast<char>('0' + digit);
  }
  // Leading zeros are stripped, but at least one digit stays: "100" minus 100 becomes "000" and
  // then "0".
  decimal.erase(0, std::min(decimal.find_first_not_of('0'), decimal.size() - 1));
}

// --- Times --------------------------------------------------------------------

[[noreturn]] void BadTime(const EncodedTime& time) {
  throw DecodeError("a validity time that cannot be read: \"" + text::Utf8OrLatin1(time.text) + "\"");
}

// --- Names --------------------------------------------------------------------

uint32_t Unit(std::string_view bytes, size_t at, size_t width) {
  // The callers check that the length is a multiple of `width` first, so every byte read here
  // exists.
  uint32_t value = 0;
  for (size_t k = 0; k < width; ++k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

// False means the value is refused: either its tag is one a name may not hold here, or its bytes
// break their own encoding. Every tag not listed is accepted as it is.
bool WellFormed(const Attribute& attribute) {
  const std::string_view bytes = attribute.bytes;
  switch (attribute.tag) {
    case kBoolean:
    case kInteger:
    case kOctetString:
    case kNull:
    case kObjectIdentifier:
    case kEnumerated:
    case kSet:
    case kVideotexString:
    case kUtcTime:
    case kGeneralizedTime:
    case kGraphicString:
    case kVisibleString:
    case kGeneralString:
      return false;  // types a certificate tool does not take in a name
    case kBitString:
      return der::BitStringWellFormed(bytes);
    case kUtf8String:
      return text::IsUtf8(bytes);
    case kBmpString:
      if (bytes.size() % 2 != 0) return false;
      // Each big-endian 16-bit unit must pass text::IsScalar on its own; no two units are
      // combined.
      for (size_t i = 0; i < bytes.size(); i += 2) {
        if (!text::IsScalar(Unit(bytes, i, 2))) return false;
      }
      return true;
    case kUniversalString:
      if (bytes.size() % 4 != 0) return false;
      for (size_t i = 0; i < bytes.size(); i += 4) {
        if (!text::IsScalar(Unit(bytes, i, 4))) return false;
      }
      return true;
    default:
      return true;
  }
}

void RequireReadable(const Name& name, const char* what) {
  for (const Attribute& attribute : name) {
    // Its result is discarded; only the throw matters, so an attribute type that is not a readable
    // identifier refuses the whole name.
    ReadIdentifier(attribute.type);
    if (!WellFormed(attribute)) throw DecodeError(std::string("a string that breaks its own encoding in the ") + what);
  }
}

}  // namespace

Integer ReadInteger(std::string_view content) {
  // These checks come first, so content[0] below always exists.
  switch (der::IntegerFaultOf(content)) {
    case der::IntegerFault::kEmpty:
      throw DecodeError("an INTEGER with no content");
    case der::IntegerFault::kPadded:
      throw DecodeError("an INTEGER with a needless leading byte");
    case der::IntegerFault::kNone:
      break;
  }
  Integer integer;
  integer.negative = static_cast<unsigned char>(content[0]) >= 0x80;
  std::string bytes(content);
  // For example, 0xFF 0x00 inverts to 0x00 0xFF, and adding one carries through the wrapped last
  // byte to give 0x01 0x00, so the value is -256.
  if (integer.negative) {
    // Two's complement negated: every bit inverted, then one added.
    for (char& c : bytes) c = static_cast<char>(~static_cast<unsigned char>(c));
    for (size_t i = bytes.size(); i-- > 0;) {
      bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) + 1);
      if (bytes[i] != '\0') break;
    }
  }
  // Zero, and any all-zero result, leaves the magnitude empty.
  integer.magnitude = bytes.substr(std::min(bytes.find_first_not_of('\0'), bytes.size()));
  return integer;
}

std::string Decimal(const Integer& integer) {
  std::string decimal = "0";
  // Horner's rule in base 256 starting from "0", so an empty magnitude gives "0". For example,
  // 0x01 0x00 gives "1", then "256".
  for (const char c : integer.magnitude) MultiplyAdd(decimal, 256, static_cast<unsigned char>(c));
  return integer.negative ? "-" + decimal : decimal;
}

Time ReadTime(const EncodedTime& encoded) {
  const std::string_view s = encoded.text;
  const bool utc = encoded.tag == kUtcTime;
  if (!utc && encoded.tag != kGeneralizedTime) BadTime(encoded);
  // These are the shortest well-formed forms: YYMMDDHHMM plus Z, and YYYYMMDDHHMM plus Z.
  if (s.size() < (utc ? 11u : 13u)) BadTime(encoded);
  size_t at = 0;
  const auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  // Two digits at `at`, within [low, high], then something after them.
  const auto pair = [&](int low, int high) {
    // Requiring a byte after the pair keeps every later read of s[at] inside the text.
    if (!digit(at) || !digit(at + 1) || at + 2 >= s.size()) BadTime(encoded);
    const int value = (s[at] - '0') * 10 + (s[at + 1] - '0');
    if (value < low || value > high) BadTime(encoded);
    at += 2;
    return value;
  };
  Time time;
  if (utc) {
    const int year = pair(0, 99);
    // For example, 49 becomes 2049 and 50 becomes 1950.
    time.year = year < 50 ? 2000 + year : 1900 + year;
  } else {
    time.year = pair(0, 99) * 100;
    time.year += pair(0, 99);
  }
  time.month = pair(1, 12);
  time.day = pair(1, 31);
  if (time.day > text::DaysInMonth(time.year, time.month)) BadTime(encoded);
  time.hour = pair(0, 23);
  time.minute = pair(0, 59);
  // Seconds are read only when a zone marker does not follow the minutes.
  if (s[at] != 'Z' && s[at] != '+' && s[at] != '-') time.second = pair(0, 59);
  if (!utc && s[at] == '.') {
    // A fraction of a second: one digit or more, not shown.
    const size_t first = ++at;
    while (digit(at)) ++at;
    if (at == first || at >= s.size()) BadTime(encoded);
  }
  if (s[at] == 'Z') {
    if (at + 1 != s.size()) BadTime(encoded);
    return time;
  }
  // An offset is a sign and exactly four digits, HHMM, ending the text.
  if ((s[at] != '+' && s[at] != '-') || at + 5 != s.size()) BadTime(encoded);
  // A minus sign means the local time is behind UTC, so the offset is added. For example,
  // 12:00-0130 gives +5400 seconds, which is 13:30 UTC.
  const int toward_utc = s[at] == '-' ? 1 : -1;
  ++at;
  const int hours = pair(0, 12);
  if (!digit(at) || !digit(at + 1)) BadTime(encoded);
  const int minutes = (s[at] - '0') * 10 + (s[at + 1] - '0');
  if (minutes > 59) BadTime(encoded);
  const int64_t offset = toward_utc * (hours * 3600 + minutes * 60);
  if (offset == 0) return time;
  int64_t seconds = text::DaysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 + time.minute * 60 +
                    time.second + offset;
  // Floor division for times before day zero keeps the remaining seconds within 0 to 86399.
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  seconds -= days * 86400;
  const text::Date date = text::CivilFromDays(days);
  time.year = date.year;
  time.month = date.month;
  time.day = date.day;
  // A certificate tool moves a time only within these years.
  if (time.year < 1900 || time.year > 9999) BadTime(encoded);
  time.hour = static_cast<int>(seconds / 3600);
  time.minute = static_cast<int>(seconds / 60 % 60);
  time.second = static_cast<int>(seconds % 60);
  return time;
}

std::string ReadIdentifier(std::string_view content) {
  switch (der::IdentifierFaultOf(content)) {
    case der::IdentifierFault::kEndsInsideArc:
      throw DecodeError("an OBJECT IDENTIFIER that ends inside an arc");
    case der::IdentifierFault::kPaddedArc:
      throw DecodeError("an OBJECT IDENTIFIER with a padded arc");
    case der::IdentifierFault::kNone:
      break;
  }
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(content[i]); };
  std::string dotted;
  bool first = true;
  // IdentifierFaultOf has already refused content that ends inside an arc, so the inner loop
  // always meets a byte without the 0x80 bit before the end.
  for (size_t i = 0; i < content.size();) {
    std::string arc = "0";
    // `fits` becomes false before a shift could lose bits; the decimal `arc` is kept exact at any
    // length.
    uint64_t small = 0;  // the arc while it fits
    bool fits = true;
    for (;; ++i) {
      const unsigned seven = byte(i) & 0x7Fu;
      MultiplyAdd(arc, 128, seven);
      fits = fits && small <= (UINT64_MAX >> 7);
      small = small << 7 | seven;
      if ((byte(i) & 0x80) == 0) break;
    }
    ++i;
    if (first) {
      // The first number holds two arcs: 40 times the first (0, 1 or 2) plus the second.
      const unsigned top = fits && small < 80 ? static_cast<unsigned>(small / 40) : 2;
      Subtract(arc, top * 40);
      dotted = std::to_string(top) + "." + arc;
      first = false;
    } else {
      (dotted += '.') += arc;
    }
  }
  return dotted;
}

void RequireReadable(const Facts& facts) {
  // An empty version means none is encoded, so there is nothing to check.
  if (!facts.version.empty()) ReadInteger(facts.version);
  ReadIdentifier(facts.key_algorithm);
  ReadIdentifier(facts.signature_algorithm);
  RequireReadable(facts.subject, "subject");
  // A request has no serial number, validity or issuer to check.
  if (facts.kind == ObjectKind::kRequest) return;
  ReadInteger(facts.serial);
  ReadTime(facts.not_before);
  ReadTime(facts.not_after);
  RequireReadable(facts.issuer, "issuer");
}

}  // namespace pemfields::writer
