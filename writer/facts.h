// A certificate or request as plain facts: what the decoders give and the listing is formed from.
#ifndef PEMFIELDS_WRITER_FACTS_H_
#define PEMFIELDS_WRITER_FACTS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace pemfields::writer {

// What a block holds; it decides the label the listing's block is written under.
enum class ObjectKind {
  kCertificate,         // "CERTIFICATE" (also read as "X509 CERTIFICATE", or DER)
  kTrustedCertificate,  // "TRUSTED CERTIFICATE": the certificate, then its trust settings
  kRequest,             // "CERTIFICATE REQUEST" (also "NEW CERTIFICATE REQUEST", or DER)
};

// The ASN.1 universal tags of the string kinds a name may use.
enum StringTag : int {
  kUtf8String = 12,
  kNumericString = 18,
  kPrintableString = 19,
  kT61String = 20,
  kIa5String = 22,
  kVisibleString = 26,
  kUniversalString = 28,
  kBmpString = 30,
};

// One attribute of a name: its type as a dotted identifier ("2.5.4.3"), the
// universal tag of its value (a StringTag, or any other tag), and the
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

// A moment in UTC.
struct Time {
  int year = 0;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct Facts {
  ObjectKind kind = ObjectKind::kCertificate;
  // As encoded: 0 stands for version 1.
  int64_t version = 0;
  // The serial number's magnitude, big-endian without leading zero bytes
  // (empty for zero), and its sign. Certificates only.
  std::string serial;
  bool serial_negative = false;
  Time not_before, not_after;  // certificates only
  Name issuer;                 // certificates only
  Name subject;
  // Dotted identifiers: the subject key's algorithm and the outer signature
  // algorithm.
  std::string key_algorithm;
  std::string signature_algorithm;
  // The block's bytes as they were read (for a trusted certificate, the
  // certificate followed by its trust settings).
  std::string der;
};

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_FACTS_H_
