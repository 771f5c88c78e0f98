// Decoding with Windows' own CryptoAPI (crypt32), giving the very facts OpenSSL gives for the same DER.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "writer/decode.h"
#include "writer/form.h"
#include "writer/pem.h"

namespace pemfields::writer {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// --- crypt32's results, released on every path --------------------------------

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};
template <typename T>
using Decoded = std::unique_ptr<T, LocalFreer>;

struct ContextFreer {
  void operator()(const CERT_CONTEXT* p) const { ::CertFreeCertificateContext(p); }
};

std::string ErrorText(const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "crypt32 cannot decode %s (error 0x%08lX)", what,
                static_cast<unsigned long>(::GetLastError()));
  return text;
}

const BYTE* Bytes(std::string_view der) { return reinterpret_cast<const BYTE*>(der.data()); }

// `der` decoded as crypt32's structure `type`, allocated by crypt32.
template <typename T>
Decoded<T> DecodeAs(LPCSTR type, const BYTE* der, DWORD size, const char* what) {
  T* decoded = nullptr;
  DWORD length = 0;
  if (!::CryptDecodeObjectEx(kEncoding, type, der, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &length)) {
    throw DecodeError(ErrorText(what));
  }
  return Decoded<T>(decoded);
}

template <typename T>
Decoded<T> DecodeAs(LPCSTR type, const CRYPT_DER_BLOB& blob, const char* what) {
  return DecodeAs<T>(type, blob.pbData, blob.cbData, what);
}

// --- Names: each value back to the content octets it was encoded as ----------

// crypt32 hands a UTF8String over as UTF-16; valid UTF-8 (all OpenSSL
// accepts in a name) comes back byte for byte.
std::string Utf8FromUtf16(const BYTE* data, DWORD size) {
  std::string out;
  const DWORD units = size / 2;
  for (DWORD i = 0; i < units; ++i) {
    uint16_t unit;
    std::memcpy(&unit, data + 2 * i, 2);
    uint32_t c = unit;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      uint16_t low;
      std::memcpy(&low, data + 2 * (i + 1), 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

// BMP and Universal strings arrive as host-order UTF-16 and UCS-4 units;
// the facts hold them big-endian, as encoded.
std::string BigEndianUnits(const BYTE* data, DWORD size, DWORD unit_size) {
  if (size % unit_size != 0) throw DecodeError("a name with a string of broken length");
  std::string out;
  out.reserve(size);
  for (DWORD i = 0; i < size; i += unit_size) {
    uint32_t unit = 0;
    if (unit_size == 2) {
      uint16_t half;
      std::memcpy(&half, data + i, 2);
      unit = half;
    } else {
      std::memcpy(&unit, data + i, 4);
    }
    for (DWORD shift = unit_size * 8; shift > 0; shift -= 8) out += static_cast<char>((unit >> (shift - 8)) & 0xFF);
  }
  return out;
}

// The content octets of a DER element, and its universal tag number.
void SplitElement(const BYTE* data, DWORD size, Attribute& attribute) {
  const std::string_view element(reinterpret_cast<const char*>(data), size);
  const size_t length = DerElementLength(element);
  if (size < 2 || length == 0) throw DecodeError("a name with a value of broken encoding");
  const size_t header = (data[1] & 0x80) != 0 ? 2 + size_t{data[1] & 0x7Fu} : 2;
  attribute.tag = data[0] & 0x1F;
  attribute.bytes.assign(element.substr(header, length - header));
}

void SetValue(const CERT_RDN_ATTR& source, Attribute& attribute) {
  const BYTE* data = source.Value.pbData;
  const DWORD size = source.Value.cbData;
  // The string kinds whose bytes crypt32 passes on as they were encoded.
  static const struct {
    DWORD type;
    int tag;
  } kAsEncoded[] = {
      {CERT_RDN_OCTET_STRING, 4},
      {CERT_RDN_NUMERIC_STRING, kNumericString},
      {CERT_RDN_PRINTABLE_STRING, kPrintableString},
      {CERT_RDN_T61_STRING, kT61String},
      {CERT_RDN_VIDEOTEX_STRING, 21},
      {CERT_RDN_IA5_STRING, kIa5String},
      {CERT_RDN_GRAPHIC_STRING, 25},
      {CERT_RDN_VISIBLE_STRING, kVisibleString},
      {CERT_RDN_GENERAL_STRING, 27},
  };
  const DWORD type = source.dwValueType & CERT_RDN_TYPE_MASK;
  switch (type) {
    case CERT_RDN_UTF8_STRING:
      attribute.tag = kUtf8String;
      attribute.bytes = Utf8FromUtf16(data, size);
      return;
    case CERT_RDN_BMP_STRING:
      attribute.tag = kBmpString;
      attribute.bytes = BigEndianUnits(data, size, 2);
      return;
    case CERT_RDN_UNIVERSAL_STRING:
      attribute.tag = kUniversalString;
      attribute.bytes = BigEndianUnits(data, size, 4);
      return;
    case CERT_RDN_ANY_TYPE:
    case CERT_RDN_ENCODED_BLOB:
      // Any other kind of value: crypt32 keeps its whole encoding.
      SplitElement(data, size, attribute);
      return;
    default:
      break;
  }
  for (const auto& kind : kAsEncoded) {
    if (kind.type == type) {
      attribute.tag = kind.tag;
      attribute.bytes.assign(reinterpret_cast<const char*>(data), size);
      return;
    }
  }
  throw DecodeError("a name with a value crypt32 does not describe");
}

// RFC 3629 UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool WellFormedUtf8(std::string_view text) {
  static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    uint32_t c = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
      more = 3;
      c = lead & 0x07u;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      more = 2;
      c = lead & 0x0Fu;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      more = 1;
      c = lead & 0x1Fu;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + more >= text.size() && more > 0) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3Fu);
    }
    if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    i += more + 1;
  }
  return true;
}

// OpenSSL refuses a name whose string breaks its own encoding; so does this.
void RequireWellFormed(const Attribute& attribute) {
  if ((attribute.tag == kUtf8String && !WellFormedUtf8(attribute.bytes)) ||
      (attribute.tag == kBmpString && attribute.bytes.size() % 2 != 0) ||
      (attribute.tag == kUniversalString && attribute.bytes.size() % 4 != 0)) {
    throw DecodeError("a name with a string that breaks its own encoding");
  }
}

// The name taken apart piece by piece, for values X509_NAME refuses (Wine's
// crypt32 has no UniversalString there) or may have altered: each
// component, then each attribute read as an identifier and an encoded
// value, kept as it is.
Name NameByPieces(const CERT_NAME_BLOB& blob) {
  const auto components = DecodeAs<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, blob, "a name");
  Name name;
  for (DWORD i = 0; i < components->cValue; ++i) {
    const CRYPT_DER_BLOB& component = components->rgValue[i];
    if (component.cbData == 0 || component.pbData[0] != 0x31) throw DecodeError("a name with a broken component");
    // A SET is laid out as a SEQUENCE is, but X509_SEQUENCE_OF_ANY takes
    // only the SEQUENCE's tag.
    std::basic_string<BYTE> as_sequence(component.pbData, component.cbData);
    as_sequence[0] = 0x30;
    const auto attributes = DecodeAs<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, as_sequence.data(), component.cbData,
                                                            "a name's component");
    for (DWORD k = 0; k < attributes->cValue; ++k) {
      const auto pair =
          DecodeAs<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, attributes->rgValue[k], "a name's attribute");
      if (pair->cValue != 2) throw DecodeError("a name with a broken attribute");
      const auto type = DecodeAs<LPSTR>(X509_OBJECT_IDENTIFIER, pair->rgValue[0], "a name's attribute type");
      Attribute attribute;
      attribute.type = *type;
      SplitElement(pair->rgValue[1].pbData, pair->rgValue[1].cbData, attribute);
      RequireWellFormed(attribute);
      attribute.joined_to_previous = k > 0;
      name.push_back(std::move(attribute));
    }
  }
  return name;
}

Name NameOf(const CERT_NAME_BLOB& blob) {
  CERT_NAME_INFO* decoded = nullptr;
  DWORD length = 0;
  if (!::CryptDecodeObjectEx(kEncoding, X509_NAME, blob.pbData, blob.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                             &length)) {
    if (::GetLastError() == static_cast<DWORD>(CRYPT_E_ASN1_BADTAG)) return NameByPieces(blob);
    throw DecodeError(ErrorText("a name"));
  }
  const Decoded<CERT_NAME_INFO> info(decoded);
  Name name;
  for (DWORD i = 0; i < info->cRDN; ++i) {
    const CERT_RDN& component = info->rgRDN[i];
    for (DWORD k = 0; k < component.cRDNAttr; ++k) {
      const CERT_RDN_ATTR& source = component.rgRDNAttr[k];
      Attribute attribute;
      attribute.type = source.pszObjId;
      SetValue(source, attribute);
      // crypt32 turns bytes that are not UTF-8 into U+FFFD: only the
      // encoded bytes tell such a value from one that holds U+FFFD itself.
      if (attribute.tag == kUtf8String && attribute.bytes.find("\xEF\xBF\xBD") != std::string::npos) {
        return NameByPieces(blob);
      }
      attribute.joined_to_previous = k > 0;
      name.push_back(std::move(attribute));
    }
  }
  return name;
}

// --- Numbers and times --------------------------------------------------------

// crypt32's serial number is little-endian two's complement, as encoded but
// reversed; the facts hold its magnitude big-endian and its sign.
void SetSerial(const CRYPT_INTEGER_BLOB& blob, Facts& facts) {
  std::string bytes(blob.cbData, '\0');
  for (DWORD i = 0; i < blob.cbData; ++i) bytes[blob.cbData - 1 - i] = static_cast<char>(blob.pbData[i]);
  if (bytes.empty()) throw DecodeError("an empty serial number");
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // OpenSSL refuses an integer with a needless leading byte; so does this.
  if (bytes.size() > 1 && ((byte(0) == 0x00 && byte(1) < 0x80) || (byte(0) == 0xFF && byte(1) >= 0x80))) {
    throw DecodeError("a serial number with a needless leading byte");
  }
  facts.serial_negative = byte(0) >= 0x80;
  if (facts.serial_negative) {
    // Negate: invert every byte, then add one from the last byte up.
    for (char& c : bytes) c = static_cast<char>(~static_cast<unsigned char>(c));
    for (size_t i = bytes.size(); i-- > 0;) {
      bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) + 1);
      if (bytes[i] != '\0') break;
    }
  }
  facts.serial = bytes.substr(std::min(bytes.find_first_not_of('\0'), bytes.size()));
}

Time TimeOf(const FILETIME& time) {
  SYSTEMTIME utc;
  if (!::FileTimeToSystemTime(&time, &utc)) throw DecodeError("a validity date out of range");
  return {utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond};
}

// Pieces of the signed object's to-be-signed part, each still encoded.
struct Signed {
  Decoded<CERT_SIGNED_CONTENT_INFO> envelope;
  Decoded<CRYPT_SEQUENCE_OF_ANY> pieces;
};

Signed SignedPieces(std::string_view der, const char* what) {
  Signed s;
  s.envelope = DecodeAs<CERT_SIGNED_CONTENT_INFO>(X509_CERT, Bytes(der), static_cast<DWORD>(der.size()), what);
  s.pieces = DecodeAs<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, s.envelope->ToBeSigned, what);
  return s;
}

// The year of a validity date before 1601, if the certificate has one. A
// GeneralizedTime may name any year from 0, but FILETIME starts in 1601, so
// crypt32 fails on an earlier one; the failure then says so.
std::optional<int> YearBefore1601(std::string_view der) {
  try {
    const Signed s = SignedPieces(der, "the certificate");
    const CRYPT_SEQUENCE_OF_ANY& tbs = *s.pieces;
    // The validity follows version (when written), serial, signature and issuer.
    const DWORD at = tbs.cValue > 0 && tbs.rgValue[0].cbData > 0 && tbs.rgValue[0].pbData[0] == 0xA0 ? 4 : 3;
    if (at >= tbs.cValue) return std::nullopt;
    const auto times = DecodeAs<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, tbs.rgValue[at], "the validity");
    for (DWORD i = 0; i < times->cValue; ++i) {
      const CRYPT_DER_BLOB& time = times->rgValue[i];
      if (time.cbData < 6 || time.pbData[0] != 0x18) continue;  // GeneralizedTime, short form
      int year = 0;
      for (DWORD k = 2; k < 6; ++k) year = year * 10 + (time.pbData[k] - '0');
      if (year < 1601) return year;
    }
  } catch (const DecodeError&) {
    // Not even its parts decode: crypt32's own failure stands.
  }
  return std::nullopt;
}

Facts DecodeCertificate(std::string_view der) {
  const std::unique_ptr<const CERT_CONTEXT, ContextFreer> context(
      ::CertCreateCertificateContext(kEncoding, Bytes(der), static_cast<DWORD>(der.size())));
  if (!context) {
    const std::string error = ErrorText("the certificate");
    if (const std::optional<int> year = YearBefore1601(der)) {
      throw DecodeError("a validity date in the year " + std::to_string(*year) +
                        ", before 1601, which Windows cannot represent");
    }
    throw DecodeError(error);
  }
  const CERT_INFO& info = *context->pCertInfo;
  Facts facts;
  facts.version = info.dwVersion;
  SetSerial(info.SerialNumber, facts);
  facts.not_before = TimeOf(info.NotBefore);
  facts.not_after = TimeOf(info.NotAfter);
  facts.issuer = NameOf(info.Issuer);
  facts.subject = NameOf(info.Subject);
  facts.key_algorithm = info.SubjectPublicKeyInfo.Algorithm.pszObjId;
  // The outer algorithm, the envelope's, as OpenSSL reports it.
  const auto envelope =
      DecodeAs<CERT_SIGNED_CONTENT_INFO>(X509_CERT, Bytes(der), static_cast<DWORD>(der.size()), "the certificate");
  facts.signature_algorithm = envelope->SignatureAlgorithm.pszObjId;
  return facts;
}

// crypt32 has no working decoder for a whole request here, so it is taken
// apart: the signed envelope, then its version, subject and key.
Facts DecodeRequest(std::string_view der) {
  const Signed s = SignedPieces(der, "the request");
  const CRYPT_SEQUENCE_OF_ANY& tbs = *s.pieces;
  if (tbs.cValue < 3) throw DecodeError("a request with too few parts");
  Facts facts;
  facts.kind = ObjectKind::kRequest;
  facts.version = *DecodeAs<int>(X509_INTEGER, tbs.rgValue[0], "the request's version");
  if (tbs.rgValue[1].cbData == 0 || tbs.rgValue[1].pbData[0] != 0x30) throw DecodeError("a request with no subject");
  facts.subject = NameOf(tbs.rgValue[1]);
  const auto key = DecodeAs<CERT_PUBLIC_KEY_INFO>(X509_PUBLIC_KEY_INFO, tbs.rgValue[2], "the request's key");
  facts.key_algorithm = key->Algorithm.pszObjId;
  facts.signature_algorithm = s.envelope->SignatureAlgorithm.pszObjId;
  return facts;
}

}  // namespace

Facts Decode(ObjectKind kind, std::string_view der) {
  // crypt32 is handed exactly the object: a trusted certificate's settings
  // follow it, and trailing bytes would make it fail.
  const size_t length = DerElementLength(der);
  if (length == 0) throw DecodeError("not a DER object");
  if (length > MAXDWORD) throw DecodeError("an object too large");
  const std::string_view object = der.substr(0, length);
  Facts facts = kind == ObjectKind::kRequest ? DecodeRequest(object) : DecodeCertificate(object);
  facts.kind = kind;
  facts.der = std::string(der);
  return facts;
}

}  // namespace pemfields::writer
