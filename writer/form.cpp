// Facts to listing bytes: texts, names, algorithm names, the lines at the layout's positions, and the block.
#include "writer/form.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "dump/layout.h"
#include "dump/pem_format.h"
#include "text/utf8.h"
#include "writer/pem.h"
#include "writer/reading.h"

namespace pemfields::writer {

namespace {

namespace layout = dump::layout;

// --- Texts --------------------------------------------------------------------

// UTF-16 big-endian; an odd last byte is no unit.
std::string FromBmp(std::string_view bytes) {
  std::u16string units;
  for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    units +=
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]));
  }
  std::string out = text::FromUtf16(units);
  if (bytes.size() % 2 != 0) text::AppendUtf8(out, text::kReplacement);
  return out;
}

// UCS-4 big-endian.
std::string FromUniversal(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    char32_t c = 0;
    for (size_t k = 0; k < 4; ++k) c = c << 8 | static_cast<unsigned char>(bytes[i + k]);
    text::AppendUtf8(out, c);
  }
  if (i < bytes.size()) text::AppendUtf8(out, text::kReplacement);
  return out;
}

// The string kinds whose bytes are text.
bool IsStringTag(int tag) {
  switch (tag) {
    case kUtf8String:
    case kBmpString:
    case kUniversalString:
    case kNumericString:
    case kPrintableString:
    case kT61String:
    case kIa5String:
    case kVisibleString:
    case kVideotexString:
    case kGraphicString:
    case kGeneralString:
      return true;
    default:
      return false;
  }
}

std::string Hex(std::string_view bytes, std::string_view separator = "") {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
    out += separator;
  }
  return out;
}

// Control bytes as \XX, so that no value can end its line early and shift
// the lines after it.
std::string NoControls(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// --- Names --------------------------------------------------------------------

constexpr std::string_view kCountry = "2.5.4.6";
constexpr std::string_view kState = "2.5.4.8";
constexpr std::string_view kLocality = "2.5.4.7";
constexpr std::string_view kOrganization = "2.5.4.10";
constexpr std::string_view kOUnit = "2.5.4.11";
constexpr std::string_view kTitle = "2.5.4.12";
constexpr std::string_view kCommonName = "2.5.4.3";
constexpr std::string_view kEmail = "1.2.840.113549.1.9.1";

// The short names of the usual attribute types in a one-line name.
constexpr struct {
  std::string_view type;
  std::string_view name;
} kShortNames[] = {
    {kCommonName, "CN"},
    {kCountry, "C"},
    {kLocality, "L"},
    {kState, "ST"},
    {kOrganization, "O"},
    {kOUnit, "OU"},
    {kTitle, "title"},
    {kEmail, "emailAddress"},
    {"2.5.4.5", "serialNumber"},
    {"2.5.4.9", "street"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"2.5.4.42", "GN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.43", "initials"},
    {"2.5.4.46", "dnQualifier"},
    {"2.5.4.65", "pseudonym"},
    {"2.5.4.44", "generationQualifier"},
    {"2.5.4.17", "postalCode"},
    {"2.5.4.15", "businessCategory"},
    {"1.3.6.1.4.1.311.60.2.1.3", "jurisdictionC"},
    {"1.3.6.1.4.1.311.60.2.1.2", "jurisdictionST"},
    {"1.3.6.1.4.1.311.60.2.1.1", "jurisdictionL"},
    {"2.5.4.97", "organizationIdentifier"},
    {"2.5.4.41", "name"},
    {"2.5.4.13", "description"},
    {"2.5.4.20", "telephoneNumber"},
};

std::string_view ShortName(std::string_view type) {
  for (const auto& row : kShortNames) {
    if (row.type == type) return row.name;
  }
  return type;
}

// RFC 4514: the special characters anywhere, a leading "#" or blank and a
// trailing blank escaped by a backslash; control bytes as \XX.
std::string Rfc4514Value(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' ||
                         c == '=' || (i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return NoControls(out);
}

// Every value of one attribute type, in order, joined with " + ".
std::string Values(const Name& name, std::string_view type) {
  std::string joined;
  bool first = true;
  for (const Attribute& attribute : name) {
    if (ReadIdentifier(attribute.type) != type) continue;
    if (!first) joined += " + ";
    joined += ValueText(attribute);
    first = false;
  }
  return joined;
}

// A value before the last key: a "=" written "\=", so that no key text
// stands inside it; in a comma-ended component, a "," written ";", since
// the plug-in ends such a value at its first comma.
std::string KeyedValue(const std::string& value, bool comma_ended) {
  std::string out;
  for (const char c : NoControls(value)) {
    if (c == '=') {
      out += "\\=";
    } else if (c == layout::kComponentEnd[0] && comma_ended) {
      out += ';';
    } else {
      out += c;
    }
  }
  return out;
}

// --- Algorithms ---------------------------------------------------------------

constexpr struct {
  std::string_view dotted;
  std::string_view name;
} kAlgorithms[] = {
    // Keys.
    {"1.2.840.113549.1.1.1", "rsaEncryption"},
    {"1.2.840.113549.1.1.10", "rsassaPss"},
    {"1.2.840.10045.2.1", "id-ecPublicKey"},
    {"1.3.101.110", "X25519"},
    {"1.3.101.111", "X448"},
    {"1.3.101.112", "ED25519"},
    {"1.3.101.113", "ED448"},
    {"1.2.840.10040.4.1", "dsaEncryption"},
    {"1.2.840.10046.2.1", "X9.42 DH"},
    {"1.2.840.113549.1.3.1", "dhKeyAgreement"},
    {"1.2.156.10197.1.301", "sm2"},
    {"1.2.643.2.2.19", "GOST R 34.10-2001"},
    {"1.2.643.7.1.1.1.1", "GOST R 34.10-2012 with 256 bit modulus"},
    {"1.2.643.7.1.1.1.2", "GOST R 34.10-2012 with 512 bit modulus"},
    // Signatures.
    {"1.2.840.113549.1.1.2", "md2WithRSAEncryption"},
    {"1.2.840.113549.1.1.3", "md4WithRSAEncryption"},
    {"1.2.840.113549.1.1.4", "md5WithRSAEncryption"},
    {"1.2.840.113549.1.1.5", "sha1WithRSAEncryption"},
    {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
    {"1.2.840.113549.1.1.12", "sha384WithRSAEncryption"},
    {"1.2.840.113549.1.1.13", "sha512WithRSAEncryption"},
    {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption"},
    {"1.2.840.113549.1.1.15", "sha512-224WithRSAEncryption"},
    {"1.2.840.113549.1.1.16", "sha512-256WithRSAEncryption"},
    {"1.3.14.3.2.29", "sha1WithRSA"},
    {"1.2.840.10045.4.1", "ecdsa-with-SHA1"},
    {"1.2.840.10045.4.3.1", "ecdsa-with-SHA224"},
    {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
    {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
    {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
    {"1.2.840.10040.4.3", "dsaWithSHA1"},
    {"2.16.840.1.101.3.4.3.1", "dsa_with_SHA224"},
    {"2.16.840.1.101.3.4.3.2", "dsa_with_SHA256"},
    {"2.16.840.1.101.3.4.3.9", "ecdsa_with_SHA3-224"},
    {"2.16.840.1.101.3.4.3.10", "ecdsa_with_SHA3-256"},
    {"2.16.840.1.101.3.4.3.11", "ecdsa_with_SHA3-384"},
    {"2.16.840.1.101.3.4.3.12", "ecdsa_with_SHA3-512"},
    {"2.16.840.1.101.3.4.3.13", "RSA-SHA3-224"},
    {"2.16.840.1.101.3.4.3.14", "RSA-SHA3-256"},
    {"2.16.840.1.101.3.4.3.15", "RSA-SHA3-384"},
    {"2.16.840.1.101.3.4.3.16", "RSA-SHA3-512"},
    {"1.2.156.10197.1.501", "SM2-with-SM3"},
    {"1.2.643.2.2.3", "GOST R 34.11-94 with GOST R 34.10-2001"},
    {"1.2.643.7.1.1.3.2", "GOST R 34.10-2012 with GOST R 34.11-2012 (256 bit)"},
    {"1.2.643.7.1.1.3.3", "GOST R 34.10-2012 with GOST R 34.11-2012 (512 bit)"},
};

// --- Lines --------------------------------------------------------------------

// Appends `text` so that it starts at 1-based `column`: the line must reach
// just that far, so a layout position and the text before it cannot drift.
void Place(std::string& line, int column, std::string_view text) {
  if (line.size() + 1 != static_cast<size_t>(column)) throw std::logic_error("a listing value off its column");
  line += text;
}

std::string VersionLine(const std::string& encoded) {
  // Left out, the version is 1 (encoded as 0).
  const Integer version = encoded.empty() ? Integer{} : ReadInteger(encoded);
  std::string line(layout::kVersionPrefix);
  if (!version.negative && version.magnitude.size() <= 1 &&
      (version.magnitude.empty() || static_cast<unsigned char>(version.magnitude[0]) <= 8)) {
    const int value = version.magnitude.empty() ? 0 : static_cast<unsigned char>(version.magnitude[0]);
    Place(line, layout::kVersionColumn, std::to_string(value + 1) + " (0x" + std::to_string(value) + ")");
  } else {
    // No single digit can be right here: a blank in the digit's place makes
    // Version fail rather than show a wrong number.
    Place(line, layout::kVersionColumn, " (encoded as " + Decimal(version) + ")");
  }
  return line;
}

std::string ValidityLine(std::string_view prefix, const EncodedTime& encoded) {
  const Time time = ReadTime(encoded);
  const bool month_known = time.month >= 1 && time.month <= 12;
  char day[8], clock[16], year[16];
  std::snprintf(day, sizeof day, "%2d", time.day);
  std::snprintf(clock, sizeof clock, " %02d:%02d:%02d ", time.hour, time.minute, time.second);
  std::snprintf(year, sizeof year, "%04d", time.year);
  std::string line(prefix);
  Place(line, layout::kMonthColumn, month_known ? layout::kMonthNames[time.month - 1] : "???");
  line += ' ';
  Place(line, layout::kDayColumn, day);
  Place(line, layout::kYearColumn - static_cast<int>(std::string_view(clock).size()), clock);
  Place(line, layout::kYearColumn, year);
  return line + " GMT";
}

// The serial number on line 3 as "N (0xHEX)" when it is a non-negative
// number of 63 bits or fewer; else its magnitude's bytes on line 4.
void SerialLines(const Facts& facts, std::vector<std::string>& lines) {
  const Integer serial = ReadInteger(facts.serial);
  const std::string_view magnitude = serial.magnitude;
  const bool small = !serial.negative && (magnitude.size() < 8 ||
                                          (magnitude.size() == 8 && static_cast<unsigned char>(magnitude[0]) < 0x80));
  if (small) {
    uint64_t value = 0;
    for (const char c : magnitude) value = value << 8 | static_cast<unsigned char>(c);
    char text[64];
    std::snprintf(text, sizeof text, "%" PRIu64 " (0x%" PRIx64 ")", value, value);
    lines[layout::kSerialLine] = std::string(layout::kSerialPrefix) + text;
    lines.erase(lines.begin() + layout::kSerialBytesLine);
    return;
  }
  lines[layout::kSerialLine] = SerialHeading(serial.negative);
  std::string bytes(layout::kSerialBytesPrefix);
  Place(bytes, layout::kSerialBytesColumn, Hex(magnitude, ":"));
  lines[layout::kSerialBytesLine] = bytes;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) (text += line) += '\n';
  return text;
}

std::string_view Label(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::kTrustedCertificate:
      return dump::pem::kTrustedCertificateLabel;
    case ObjectKind::kRequest:
      return dump::pem::kRequestLabel;
    case ObjectKind::kCertificate:
      break;
  }
  return dump::pem::kCertificateLabel;
}

}  // namespace

std::string SerialHeading(bool negative) {
  std::string heading(layout::kSerialPrefix);
  heading.pop_back();  // no blank after the colon when nothing follows it
  return negative ? heading + " (Negative)" : heading;
}

std::string ValueText(const Attribute& attribute) {
  switch (attribute.tag) {
    case kUtf8String:
      return text::Utf8OrReplacement(attribute.bytes);
    case kBmpString:
      return FromBmp(attribute.bytes);
    case kUniversalString:
      return FromUniversal(attribute.bytes);
    default:
      // The 8-bit kinds as Latin-1; anything else is no text.
      return IsStringTag(attribute.tag) ? text::FromLatin1(attribute.bytes) : "#" + Hex(attribute.bytes);
  }
}

std::string AlgorithmName(std::string_view dotted) {
  for (const auto& row : kAlgorithms) {
    if (row.dotted == dotted) return std::string(row.name);
  }
  return std::string(dotted);
}

std::string OneLineName(const Name& name) {
  std::string line;
  for (size_t i = 0; i < name.size(); ++i) {
    const Attribute& attribute = name[i];
    if (i > 0) line += attribute.joined_to_previous ? " + " : ", ";
    line += NoControls(ShortName(ReadIdentifier(attribute.type)));
    line += '=';
    const std::string value = ValueText(attribute);
    line += IsStringTag(attribute.tag) ? Rfc4514Value(value) : value;
  }
  return line;
}

std::string KeyedSubject(const Name& name) {
  static constexpr struct {
    std::string_view key;
    std::string_view type;
  } kComponents[] = {{layout::kCountryKey, kCountry},   {layout::kStateKey, kState},
                     {layout::kLocalityKey, kLocality}, {layout::kOrganizationKey, kOrganization},
                     {layout::kOUnitKey, kOUnit},       {layout::kTitleKey, kTitle}};
  std::string line;
  // Each of the six written, empty when the name lacks it, so that no later
  // text can stand in for it.
  for (const auto& component : kComponents) {
    (line += component.key) += KeyedValue(Values(name, component.type), true);
    (line += layout::kComponentEnd) += ' ';
  }
  (line += layout::kCommonNameKey) += KeyedValue(Values(name, kCommonName), false);
  (line += layout::kEmailKey) += NoControls(Values(name, kEmail));
  return line;
}

std::string FormLines(const Facts& facts) {
  const bool request = facts.kind == ObjectKind::kRequest;
  // The two-line layout's lines; SerialLines drops the byte line when the
  // number fits on one.
  std::vector<std::string> lines(layout::kAlgorithmLine + 1);
  lines[layout::kHeadingLine] = request ? layout::kRequestHeading : layout::kCertificateHeading;
  lines[1] = "    Data:";
  lines[layout::kVersionLine] = VersionLine(facts.version);
  lines[layout::kSerialBytesLine + 1] =
      std::string(layout::kSignatureAlgorithmPrefix) + AlgorithmName(ReadIdentifier(facts.signature_algorithm));
  lines[layout::kFromLine - 2] = "        Issuer: " + (request ? "none in a request" : OneLineName(facts.issuer));
  lines[layout::kFromLine - 1] = "        Validity";
  if (request) {
    // "Request" on line 0 leaves the validity unread.
    lines[layout::kFromLine] = std::string(layout::kFromPrefix) + "none in a request";
    lines[layout::kToLine] = std::string(layout::kToPrefix) + "none in a request";
  } else {
    lines[layout::kFromLine] = ValidityLine(layout::kFromPrefix, facts.not_before);
    lines[layout::kToLine] = ValidityLine(layout::kToPrefix, facts.not_after);
  }
  lines[layout::kSubjectLine] = std::string(layout::kSubjectPrefix) + KeyedSubject(facts.subject);
  lines[layout::kAlgorithmLine - 1] = "        Subject Public Key Info:";
  lines[layout::kAlgorithmLine] =
      std::string(layout::kAlgorithmPrefix) + AlgorithmName(ReadIdentifier(facts.key_algorithm));
  if (request) {
    // The signature algorithm's line marks the one-line layout, so line 3
    // is the serial line: with no parentheses on it, the serial reads empty.
    lines[layout::kSerialLine] = std::string(layout::kSerialPrefix) + "none in a request";
    lines.erase(lines.begin() + layout::kSerialBytesLine);
  } else {
    SerialLines(facts, lines);
  }
  // The line after the algorithm stays short: an Algorithm request in the
  // one-line layout loads it too.
  lines.push_back(request ? "        Subject (as the request orders it):"
                          : "        Subject (as the certificate orders it):");
  lines.push_back("            " + OneLineName(facts.subject));
  return Join(lines);
}

std::string FormBlock(const Facts& facts) {
  const std::string_view label = Label(facts.kind);
  const std::string base64 = Base64Encode(facts.der);
  using namespace dump::pem;
  std::string block = std::string(kBeginMarker) + std::string(label) + std::string(kDashes) + "\n";
  for (size_t i = 0; i < base64.size(); i += 64) (block += base64.substr(i, 64)) += '\n';
  return block + std::string(kEndMarker) + std::string(label) + std::string(kDashes) + "\n";
}

std::string FormListing(const Facts& facts) { return FormLines(facts) + FormBlock(facts); }

}  // namespace pemfields::writer
