// Certificates and requests taken apart with OpenSSL's libcrypto into their pieces as encoded.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "writer/decode.h"

namespace pemfields::writer {

namespace {

struct Free {
  void operator()(STACK_OF(ASN1_TYPE) * p) const { sk_ASN1_TYPE_pop_free(p, ASN1_TYPE_free); }
  void operator()(X509_ALGOR* p) const { X509_ALGOR_free(p); }
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
  void operator()(X509_VAL* p) const { X509_VAL_free(p); }
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
};
using Sequence = std::unique_ptr<STACK_OF(ASN1_TYPE), Free>;

// The newest OpenSSL error's reason, after the words it adds to
// (" (OpenSSL: nested asn1 error)"), and the queue emptied; empty for none.
std::string OpenSslError() {
  const char* reason = ERR_reason_error_string(ERR_peek_last_error());
  ERR_clear_error();
  return reason == nullptr ? std::string() : std::string(" (OpenSSL: ") + reason + ")";
}

// An identifier's content octets.
std::string Identifier(const ASN1_OBJECT* object) {
  if (object == nullptr || OBJ_length(object) == 0) throw DecodeError("an empty object identifier");
  return std::string(reinterpret_cast<const char*>(OBJ_get0_data(object)), OBJ_length(object));
}

std::string Bytes(const ASN1_STRING* string) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                     static_cast<size_t>(ASN1_STRING_length(string)));
}

EncodedTime TimeOf(const ASN1_TIME* time) { return {ASN1_STRING_type(time), Bytes(time)}; }

// The objects are read piece by piece rather than with d2i_X509: that
// decodes the public key itself as well, through the providers, at some
// fifty times the cost of everything a listing needs.

// An element's whole encoding, as the generic decoder keeps it.
std::string_view Encoding(const ASN1_TYPE* element) {
  const ASN1_STRING* string = element->value.asn1_string;
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
          static_cast<size_t>(ASN1_STRING_length(string))};
}

// The elements of the SEQUENCE that `der` is, exactly that long.
Sequence Elements(std::string_view der, const char* what) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  Sequence elements(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
  if (!elements || p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) {
    throw DecodeError(std::string("a damaged ") + what + OpenSslError());
  }
  return elements;
}

// An element's type is its tag: a negative INTEGER is V_ASN1_INTEGER here
// too (only the string inside says V_ASN1_NEG_INTEGER).
const ASN1_TYPE* At(const Sequence& elements, int i, int type, const char* what) {
  const ASN1_TYPE* element = i < sk_ASN1_TYPE_num(elements.get()) ? sk_ASN1_TYPE_value(elements.get(), i) : nullptr;
  if (element == nullptr || ASN1_TYPE_get(element) != type) {
    throw DecodeError(std::string("no ") + what + " where one belongs");
  }
  return element;
}

// The content octets of the element that is exactly `der`, as encoded.
std::string_view Content(std::string_view der, const char* what) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  long length = 0;
  int tag = 0, tag_class = 0;
  // 0x80 is an error, 0x01 an indefinite length: neither is DER.
  if ((ASN1_get_object(&p, &length, &tag, &tag_class, static_cast<long>(der.size())) & 0x81) != 0 ||
      p + length != reinterpret_cast<const unsigned char*>(der.data() + der.size())) {
    throw DecodeError(std::string("a damaged ") + what);
  }
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(length)};
}

// The elements inside the element that is exactly `der`, each whole and as
// it stands: a number's or a value's bytes are handed over unaltered.
std::vector<std::string_view> Inside(std::string_view der, const char* what) {
  std::string_view rest = Content(der, what);
  std::vector<std::string_view> elements;
  while (!rest.empty()) {
    const auto* start = reinterpret_cast<const unsigned char*>(rest.data());
    const auto* p = start;
    long length = 0;
    int tag = 0, tag_class = 0;
    if ((ASN1_get_object(&p, &length, &tag, &tag_class, static_cast<long>(rest.size())) & 0x81) != 0) {
      throw DecodeError(std::string("a damaged ") + what);
    }
    const auto size = static_cast<size_t>(p - start) + static_cast<size_t>(length);
    elements.push_back(rest.substr(0, size));
    rest.remove_prefix(size);
  }
  return elements;
}

unsigned char IdentifierOctet(std::string_view element) {
  return element.empty() ? 0 : static_cast<unsigned char>(element[0]);
}

// Element `i` of the SEQUENCE `der`, whose elements have been checked.
std::string_view RawElement(std::string_view der, int i, const char* what) {
  const std::vector<std::string_view> elements = Inside(der, what);
  if (i < 0 || static_cast<size_t>(i) >= elements.size()) throw DecodeError(std::string("no ") + what);
  return elements[static_cast<size_t>(i)];
}

template <typename T, typename Decoder>
std::unique_ptr<T, Free> Piece(std::string_view der, Decoder decode, const char* what) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<T, Free> piece(decode(nullptr, &p, static_cast<long>(der.size())));
  if (!piece || p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) {
    throw DecodeError(std::string("a damaged ") + what + OpenSslError());
  }
  return piece;
}

std::string AlgorithmOf(std::string_view der) {
  const auto algorithm = Piece<X509_ALGOR>(der, d2i_X509_ALGOR, "algorithm identifier");
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm.get());
  return Identifier(object);
}

// The library checks the name; its attributes are then taken from the
// encoding as it stands, since the library alters some values (a BIT
// STRING loses its first byte) and takes forms DER does not allow.
Name NameAt(const Sequence& elements, int i, const char* what) {
  const std::string_view der = Encoding(At(elements, i, V_ASN1_SEQUENCE, what));
  Piece<X509_NAME>(der, d2i_X509_NAME, what);
  Name name;
  for (const std::string_view component : Inside(der, what)) {
    if (IdentifierOctet(component) != kSetOctet) throw DecodeError(std::string("a broken component in the ") + what);
    const std::vector<std::string_view> attributes = Inside(component, what);
    for (size_t k = 0; k < attributes.size(); ++k) {
      if (IdentifierOctet(attributes[k]) != kSequenceOctet) throw DecodeError(std::string("a broken ") + what);
      const std::vector<std::string_view> pair = Inside(attributes[k], what);
      if (pair.size() != 2 || IdentifierOctet(pair[0]) != kObjectIdentifier) {
        throw DecodeError(std::string("a broken attribute in the ") + what);
      }
      if (!IsValueIdentifier(IdentifierOctet(pair[1]))) {
        throw DecodeError(std::string("a value in a form DER does not allow in the ") + what);
      }
      name.push_back({std::string(Content(pair[0], what)), IdentifierOctet(pair[1]) & 0x1F,
                      std::string(Content(pair[1], what)), k > 0});
    }
  }
  return name;
}

// SubjectPublicKeyInfo: only its algorithm.
std::string KeyAlgorithmAt(const Sequence& elements, int i) {
  const Sequence key = Elements(Encoding(At(elements, i, V_ASN1_SEQUENCE, "public key")), "public key");
  return AlgorithmOf(Encoding(At(key, 0, V_ASN1_SEQUENCE, "key algorithm")));
}

// The signed envelope: what was signed (its elements, and its encoding in
// `signed_part`), and the outer signature algorithm.
Sequence Signed(std::string_view der, const char* what, std::string& signature_algorithm, std::string& signed_part) {
  const Sequence envelope = Elements(der, what);
  if (sk_ASN1_TYPE_num(envelope.get()) != 3) throw DecodeError(std::string("a ") + what + " of another shape");
  signature_algorithm = AlgorithmOf(Encoding(At(envelope, 1, V_ASN1_SEQUENCE, "signature algorithm")));
  At(envelope, 2, V_ASN1_BIT_STRING, "signature");
  signed_part = Encoding(At(envelope, 0, V_ASN1_SEQUENCE, "signed part"));
  return Elements(signed_part, what);
}

Facts CertificateFacts(std::string_view der) {
  Facts facts;
  std::string tbs_der;
  const Sequence tbs = Signed(der, "certificate", facts.signature_algorithm, tbs_der);
  int i = 0;
  // [0] EXPLICIT Version DEFAULT v1
  if (sk_ASN1_TYPE_num(tbs.get()) > 0 && ASN1_TYPE_get(sk_ASN1_TYPE_value(tbs.get(), 0)) == V_ASN1_OTHER) {
    const std::string_view tagged = Encoding(sk_ASN1_TYPE_value(tbs.get(), 0));
    if (tagged.empty() || static_cast<unsigned char>(tagged[0]) != 0xA0) throw DecodeError("a damaged version");
    const std::string_view inner = Content(tagged, "version");
    Piece<ASN1_INTEGER>(inner, d2i_ASN1_INTEGER, "version");
    facts.version = std::string(Content(inner, "version"));
    ++i;
  }
  At(tbs, i, V_ASN1_INTEGER, "serial number");
  facts.serial = std::string(Content(RawElement(tbs_der, i++, "serial number"), "serial number"));
  AlgorithmOf(Encoding(At(tbs, i++, V_ASN1_SEQUENCE, "signature algorithm")));
  facts.issuer = NameAt(tbs, i++, "issuer");
  const auto validity = Piece<X509_VAL>(Encoding(At(tbs, i++, V_ASN1_SEQUENCE, "validity")), d2i_X509_VAL, "validity");
  facts.not_before = TimeOf(validity->notBefore);
  facts.not_after = TimeOf(validity->notAfter);
  facts.subject = NameAt(tbs, i++, "subject");
  facts.key_algorithm = KeyAlgorithmAt(tbs, i++);
  return facts;
}

Facts RequestFacts(std::string_view der) {
  Facts facts;
  std::string info_der;
  const Sequence info = Signed(der, "certificate request", facts.signature_algorithm, info_der);
  At(info, 0, V_ASN1_INTEGER, "version");
  facts.version = std::string(Content(RawElement(info_der, 0, "version"), "version"));
  facts.subject = NameAt(info, 1, "subject");
  facts.key_algorithm = KeyAlgorithmAt(info, 2);
  return facts;
}

}  // namespace

Facts DecodeWithLibrary(ObjectKind kind, std::string_view object) {
  ERR_clear_error();
  Facts facts = kind == ObjectKind::kRequest ? RequestFacts(object) : CertificateFacts(object);
  ERR_clear_error();
  return facts;
}

}  // namespace pemfields::writer
