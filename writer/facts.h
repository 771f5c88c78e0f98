// A certificate or request as plain facts: what the decoders give, the rule they are held to, and what the
// listing is formed from.
#ifndef PEMFIELDS_WRITER_FACTS_H_
#define PEMFIELDS_WRITER_FACTS_H_

#include <stdexcept>
#include <string>
#include <vector>

namespace pemfields::writer {

// The decoders' contract. Each platform decoder takes the object apart with
// its own library and hands over the pieces below as they are encoded: the
// numbers, times and identifiers are read once, in the pure part
// (writer/reading.h), so both platforms write the same bytes for them.
//
// An object is refused (DecodeError) when:
//   - it is not one DER element, or its signed envelope is not a SEQUENCE
//     of the signed part, an AlgorithmIdentifier and a BIT STRING;
//   - an element directly inside the envelope, the signed part, the public
//     key or an AlgorithmIdentifier breaks its type's encoding: a BOOLEAN
//     not of one octet, a NULL with content, a BIT STRING with no first
//     octet or one above 7, an INTEGER or ENUMERATED empty or padded, an
//     OBJECT IDENTIFIER malformed (see below), a BMPString of odd length,
//     a UniversalString of a length not a multiple of four;
//   - a piece the listing needs is missing, of another type, or does not
//     fill its element exactly (the signed part's version, serial,
//     signature, issuer, validity, subject and key, in that order; a
//     request's version, subject and key);
//   - an INTEGER is empty or has a needless leading byte;
//   - an OBJECT IDENTIFIER is empty, ends inside an arc, or pads an arc
//     with a leading 0x80 byte;
//   - a validity time is not a UTCTime or GeneralizedTime the reading
//     takes (digits in range, a real day, then Z or an offset that keeps
//     it within the years 1900 to 9999);
//   - a name's value has an identifier octet IsValueIdentifier refuses, or
//     a type a name may not hold: BOOLEAN, INTEGER, OCTET STRING, NULL,
//     OBJECT IDENTIFIER, ENUMERATED, SET, VideotexString, UTCTime,
//     GeneralizedTime, GraphicString, VisibleString or GeneralString;
//   - a name's BIT STRING has no first octet or one above 7, its
//     UTF8String is not well-formed UTF-8, its BMPString has an odd length
//     or a surrogate, its UniversalString a length not a multiple of four
//     or a unit that is no Unicode scalar value.
// Everything else is read as it stands, whatever its values.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a block holds; it decides the label the listing's block is written under.
enum class ObjectKind {
  kCertificate,         // "CERTIFICATE" (also read as "X509 CERTIFICATE", or DER)
  kTrustedCertificate,  // "TRUSTED CERTIFICATE": the certificate, then its trust settings
  kRequest,             // "CERTIFICATE REQUEST" (also "NEW CERTIFICATE REQUEST", or DER)
};

// The ASN.1 universal tags the decoders meet: the string kinds a name may
// use, and the other types of the pieces they hand over.
enum Tag : int {
  kBoolean = 1,
  kInteger = 2,
  kBitString = 3,
  kOctetString = 4,
  kNull = 5,
  kObjectIdentifier = 6,
  kEnumerated = 10,
  kUtf8String = 12,
  kSequence = 16,
  kSet = 17,
  kNumericString = 18,
  kPrintableString = 19,
  kT61String = 20,
  kVideotexString = 21,
  kIa5String = 22,
  kUtcTime = 23,
  kGeneralizedTime = 24,
  kGraphicString = 25,
  kVisibleString = 26,
  kGeneralString = 27,
  kUniversalString = 28,
  kBmpString = 30,
};

// The identifier octets of a SEQUENCE and a SET.
constexpr unsigned char kSequenceOctet = 0x30;
constexpr unsigned char kSetOctet = 0x31;

// Whether a name's value may have the identifier octet `octet`: a universal
// tag below 31 in the primitive form, or a SEQUENCE. Each decoder refuses
// any other (another class, a string in BER's constructed form).
constexpr bool IsValueIdentifier(unsigned char octet) {
  const unsigned number = octet & 0x1Fu;
  if (octet == kSequenceOctet) return true;
  return (octet & 0xE0u) == 0 && number != 16 && number != 17 && number != 31;
}

// One attribute of a name: its type's OBJECT IDENTIFIER content octets, the
// universal tag number of its value (a string kind, or any other), and the
// value's content octets exactly as encoded (UCS-2 or UCS-4 big-endian for
// BMP and Universal strings).
struct Attribute {
  std::string type;
  int tag = kUtf8String;
  std::string bytes;
  // True for the second and later attributes of one multi-valued component.
  bool joined_to_previous = false;
};

// A name's attributes in the order the encoding holds them.
using Name = std::vector<Attribute>;

// A validity time as encoded: kUtcTime or kGeneralizedTime, and its
// content octets ("250101120000Z", "20250101120000.5+0200").
struct EncodedTime {
  int tag = kUtcTime;
  std::string text;
};

struct Facts {
  ObjectKind kind = ObjectKind::kCertificate;
  // The version's INTEGER content octets; empty when a certificate leaves
  // it out (version 1).
  std::string version;
  // The serial number's INTEGER content octets, two's complement as
  // encoded. Certificates only.
  std::string serial;
  EncodedTime not_before, not_after;  // certificates only
  Name issuer;                        // certificates only
  Name subject;
  // OBJECT IDENTIFIER content octets: the subject key's algorithm and the
  // outer signature algorithm.
  std::string key_algorithm;
  std::string signature_algorithm;
  // The block's bytes as they were read (for a trusted certificate, the
  // certificate followed by its trust settings).
  std::string der;
};

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_FACTS_H_
