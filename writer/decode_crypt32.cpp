// Certificates and requests taken apart with Windows' own CryptoAPI (crypt32) into their pieces as encoded,
// the very pieces OpenSSL gives for the same DER.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "writer/decode.h"
#include "writer/der.h"
#include "writer/facts.h"

namespace pemfields::writer {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

constexpr BYTE kExplicitVersion = 0xA0;  // [0] EXPLICIT, constructed

// --- crypt32's results, released on every path --------------------------------

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};
template <typename T>
using Allocated = std::unique_ptr<T, LocalFreer>;

std::string ErrorText(const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "a damaged %s (crypt32: error 0x%08lX)", what,
                static_cast<unsigned long>(::GetLastError()));
  return text;
}

// `der` decoded as crypt32's structure `type`, allocated by crypt32.
template <typename T>
Allocated<T> DecodeAs(LPCSTR type, const BYTE* der, DWORD size, const char* what) {
  T* decoded = nullptr;
  DWORD length = 0;
  if (!::CryptDecodeObjectEx(kEncoding, type, der, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &length)) {
    throw DecodeError(ErrorText(what));
  }
  return Allocated<T>(decoded);
}

template <typename T>
Allocated<T> DecodeAs(LPCSTR type, const CRYPT_DER_BLOB& blob, const char* what) {
  return DecodeAs<T>(type, blob.pbData, blob.cbData, what);
}

// --- Pieces -------------------------------------------------------------------

using Pieces = Allocated<CRYPT_SEQUENCE_OF_ANY>;

BYTE Identifier(const CRYPT_DER_BLOB& element) { return element.cbData > 0 ? element.pbData[0] : 0; }

std::string Content(const CRYPT_DER_BLOB& blob, const char* what);

// Whether a primitive element of a type facts.h names keeps its type's
// encoding.
bool KeepsItsEncoding(const CRYPT_DER_BLOB& element, const char* what) {
  const std::string content = Content(element, what);
  switch (Identifier(element)) {
    case kBoolean:
      return content.size() == 1;
    case kNull:
      return content.empty();
    case kBitString:
      return der::BitStringWellFormed(content);
    case kInteger:
    case kEnumerated:
      return der::IntegerFaultOf(content) == der::IntegerFault::kNone;
    case kObjectIdentifier:
      return der::IdentifierFaultOf(content) == der::IdentifierFault::kNone;
    case kBmpString:
      return content.size() % 2 == 0;
    case kUniversalString:
      return content.size() % 4 == 0;
    default:
      return true;
  }
}

// The elements of the SEQUENCE `blob`, each still encoded, each of a type
// facts.h names keeping that type's encoding.
Pieces Elements(const CRYPT_DER_BLOB& blob, const char* what) {
  Pieces pieces = DecodeAs<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, blob, what);
  for (DWORD i = 0; i < pieces->cValue; ++i) {
    if (!KeepsItsEncoding(pieces->rgValue[i], what)) throw DecodeError(std::string("a damaged ") + what);
  }
  return pieces;
}

// Piece `i`, which must be there with the identifier octet `identifier`.
const CRYPT_DER_BLOB& At(const Pieces& pieces, DWORD i, BYTE identifier, const char* what) {
  if (i >= pieces->cValue || Identifier(pieces->rgValue[i]) != identifier) {
    throw DecodeError(std::string("no ") + what + " where one belongs");
  }
  return pieces->rgValue[i];
}

// The content octets of the element `blob` is exactly, as encoded.
std::string Content(const CRYPT_DER_BLOB& blob, const char* what) {
  const std::string_view bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  const std::optional<der::Extent> element = der::ElementAt(bytes);
  if (!element || element->header + element->length != bytes.size()) {
    throw DecodeError(std::string("a damaged ") + what);
  }
  return std::string(bytes.substr(element->header, element->length));
}

// An AlgorithmIdentifier: its identifier's content octets.
std::string Algorithm(const CRYPT_DER_BLOB& blob, const char* what) {
  const Pieces pieces = Elements(blob, what);
  if (pieces->cValue < 1 || pieces->cValue > 2) throw DecodeError(std::string("a damaged ") + what);
  return Content(At(pieces, 0, kObjectIdentifier, what), what);
}

// A name taken apart: each component, then each attribute as an identifier
// and an encoded value, kept as it is.
Name NameOf(const CRYPT_DER_BLOB& blob, const char* what) {
  const Pieces components = Elements(blob, what);
  Name name;
  for (DWORD i = 0; i < components->cValue; ++i) {
    const CRYPT_DER_BLOB& component = components->rgValue[i];
    if (Identifier(component) != kSetOctet) throw DecodeError(std::string("a broken component in the ") + what);
    // A SET is laid out as a SEQUENCE is, but X509_SEQUENCE_OF_ANY takes
    // only the SEQUENCE's tag.
    std::basic_string<BYTE> as_sequence(component.pbData, component.cbData);
    as_sequence[0] = kSequenceOctet;
    const Pieces attributes(
        DecodeAs<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, as_sequence.data(), component.cbData, what));
    for (DWORD k = 0; k < attributes->cValue; ++k) {
      if (Identifier(attributes->rgValue[k]) != kSequenceOctet) throw DecodeError(std::string("a broken ") + what);
      const Pieces pair = Elements(attributes->rgValue[k], what);
      if (pair->cValue != 2) throw DecodeError(std::string("a broken attribute in the ") + what);
      Attribute attribute;
      attribute.type = Content(At(pair, 0, kObjectIdentifier, what), what);
      if (!IsValueIdentifier(Identifier(pair->rgValue[1]))) {
        throw DecodeError(std::string("a value in a form DER does not allow in the ") + what);
      }
      attribute.tag = Identifier(pair->rgValue[1]) & 0x1F;
      attribute.bytes = Content(pair->rgValue[1], what);
      attribute.joined_to_previous = k > 0;
      name.push_back(std::move(attribute));
    }
  }
  return name;
}

EncodedTime TimeOf(const CRYPT_DER_BLOB& blob) {
  const BYTE tag = Identifier(blob);
  if (tag != kUtcTime && tag != kGeneralizedTime) throw DecodeError("no time where one belongs in the validity");
  return {tag, Content(blob, "validity")};
}

// SubjectPublicKeyInfo: only its algorithm.
std::string KeyAlgorithm(const CRYPT_DER_BLOB& blob) {
  const Pieces key = Elements(blob, "public key");
  return Algorithm(At(key, 0, kSequenceOctet, "key algorithm"), "key algorithm");
}

// The signed envelope: the signed part's pieces, and the outer signature
// algorithm.
Pieces Signed(std::string_view der, const char* what, std::string& signature_algorithm) {
  CRYPT_DER_BLOB whole{static_cast<DWORD>(der.size()), reinterpret_cast<BYTE*>(const_cast<char*>(der.data()))};
  if (Identifier(whole) != kSequenceOctet) throw DecodeError(std::string("a damaged ") + what);
  const Pieces envelope = Elements(whole, what);
  if (envelope->cValue != 3) throw DecodeError(std::string("a ") + what + " of another shape");
  signature_algorithm = Algorithm(At(envelope, 1, kSequenceOctet, "signature algorithm"), "signature algorithm");
  DecodeAs<CRYPT_BIT_BLOB>(X509_BITS, At(envelope, 2, kBitString, "signature"), "signature");
  return Elements(At(envelope, 0, kSequenceOctet, "signed part"), what);
}

Facts DecodeCertificate(std::string_view der) {
  Facts facts;
  const Pieces tbs = Signed(der, "certificate", facts.signature_algorithm);
  DWORD i = 0;
  // [0] EXPLICIT Version DEFAULT v1; any other tag of its class is damage.
  if (tbs->cValue > 0 && (Identifier(tbs->rgValue[0]) & 0xC0) != 0) {
    const std::string tagged = Content(At(tbs, 0, kExplicitVersion, "version"), "version");
    CRYPT_DER_BLOB inner{static_cast<DWORD>(tagged.size()), reinterpret_cast<BYTE*>(const_cast<char*>(tagged.data()))};
    if (Identifier(inner) != kInteger) throw DecodeError("a damaged version");
    facts.version = Content(inner, "version");
    // Empty, it would pass for a version left out (version 1).
    if (facts.version.empty()) throw DecodeError("a damaged version");
    ++i;
  }
  facts.serial = Content(At(tbs, i++, kInteger, "serial number"), "serial number");
  Algorithm(At(tbs, i++, kSequenceOctet, "signature algorithm"), "signature algorithm");
  facts.issuer = NameOf(At(tbs, i++, kSequenceOctet, "issuer"), "issuer");
  const Pieces validity = Elements(At(tbs, i++, kSequenceOctet, "validity"), "validity");
  if (validity->cValue != 2) throw DecodeError("a damaged validity");
  facts.not_before = TimeOf(validity->rgValue[0]);
  facts.not_after = TimeOf(validity->rgValue[1]);
  facts.subject = NameOf(At(tbs, i++, kSequenceOctet, "subject"), "subject");
  facts.key_algorithm = KeyAlgorithm(At(tbs, i++, kSequenceOctet, "public key"));
  return facts;
}

Facts DecodeRequest(std::string_view der) {
  Facts facts;
  const Pieces info = Signed(der, "certificate request", facts.signature_algorithm);
  facts.version = Content(At(info, 0, kInteger, "version"), "version");
  facts.subject = NameOf(At(info, 1, kSequenceOctet, "subject"), "subject");
  facts.key_algorithm = KeyAlgorithm(At(info, 2, kSequenceOctet, "public key"));
  return facts;
}

}  // namespace

Facts DecodeWithLibrary(ObjectKind kind, std::string_view object) {
  if (object.size() > MAXDWORD) throw DecodeError("an object too large");
  return kind == ObjectKind::kRequest ? DecodeRequest(object) : DecodeCertificate(object);
}

}  // namespace pemfields::writer
