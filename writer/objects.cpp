// Which blocks are certificates or requests, and their facts: the platform's pieces, read and checked.
#include "writer/decode.h"
#include "writer/der.h"
#include "writer/pem.h"
#include "writer/reading.h"

namespace pemfields::writer {

Facts Decode(ObjectKind kind, std::string_view der) {
  // The library is handed exactly the object: a trusted certificate's
  // settings follow it.
  const size_t length = DerElementLength(der);
  if (length == 0) throw DecodeError("not DER: its length does not fit the bytes");
  Facts facts = DecodeWithLibrary(kind, der.substr(0, length));
  facts.kind = kind;
  RequireReadable(facts);
  facts.der = std::string(der);
  return facts;
}

Decoded DecodeBlock(const Block& block) {
  Decoded decoded;
  if (block.fault != BlockFault::kNone) {
    decoded.outcome = Decoded::Outcome::kDamaged;
    return decoded;
  }
  // A PEM block whose BEGIN line names no label is of no known kind, not DER.
  const bool der_input = block.is_der;
  const std::optional<ObjectKind> kind = der_input ? ObjectKind::kCertificate : KindOfLabel(block.label);
  if (!kind) return decoded;
  try {
    decoded.facts = Decode(*kind, block.der);
  } catch (const DecodeError& e) {
    decoded.account = e.what();
  }
  if (!decoded.facts && der_input) {
    try {
      decoded.facts = Decode(ObjectKind::kRequest, block.der);
    } catch (const DecodeError&) {
      // The certificate's account stands: DER is mostly a certificate.
      decoded.other = OtherDerOf(block.der);
    }
  }
  decoded.outcome = decoded.facts ? Decoded::Outcome::kFacts : Decoded::Outcome::kUndecodable;
  if (decoded.facts) decoded.account.clear();
  return decoded;
}

namespace {

// One DER element: its tag octet and contents; false past the bytes.
bool NextElement(std::string_view& der, unsigned char& tag, std::string_view& contents) {
  const std::optional<der::Extent> element = der::ElementAt(der);
  if (!element) return false;
  tag = static_cast<unsigned char>(der[0]);
  contents = der.substr(element->header, element->length);
  der.remove_prefix(element->header + element->length);
  return true;
}

}  // namespace

OtherDer OtherDerOf(std::string_view der) {
  constexpr unsigned char kInteger = 0x02, kSequence = 0x30, kUtcTime = 0x17, kGeneralizedTime = 0x18;
  constexpr unsigned char kObjectIdentifier = 0x06;
  unsigned char tag = 0;
  std::string_view outer, first;
  if (!NextElement(der, tag, outer) || tag != kSequence || !NextElement(outer, tag, first)) return OtherDer::kUnknown;
  // PKCS#12: version 3, then the content of type data or signed data.
  if (tag == kInteger && first == std::string_view("\x03", 1)) {
    std::string_view content, type;
    if (NextElement(outer, tag, content) && tag == kSequence && NextElement(content, tag, type) &&
        tag == kObjectIdentifier && type.substr(0, 8) == "\x2A\x86\x48\x86\xF7\x0D\x01\x07") {
      return OtherDer::kPkcs12;
    }
    return OtherDer::kUnknown;
  }
  if (tag != kSequence) return OtherDer::kUnknown;
  // A CRL's list: [version,] algorithm, issuer, then a time where a
  // certificate has its serial number and a request its subject's key.
  std::string_view element;
  if (!NextElement(first, tag, element)) return OtherDer::kUnknown;
  if (tag == kInteger && !NextElement(first, tag, element)) return OtherDer::kUnknown;
  if (tag != kSequence || !NextElement(first, tag, element) || tag != kSequence) return OtherDer::kUnknown;
  if (!NextElement(first, tag, element)) return OtherDer::kUnknown;
  return tag == kUtcTime || tag == kGeneralizedTime ? OtherDer::kCrl : OtherDer::kUnknown;
}

}  // namespace pemfields::writer
