// Certificates and requests decoded with OpenSSL's libcrypto into plain facts.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <string>

#include "writer/decode.h"
#include "writer/pem.h"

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

// The newest OpenSSL error as text, and the queue emptied.
std::string OpenSslError() {
  const unsigned long code = ERR_peek_last_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// The whole dotted identifier, however long.
std::string Dotted(const ASN1_OBJECT* object) {
  if (object == nullptr) return {};
  char small[128];
  const int length = OBJ_obj2txt(small, sizeof small, object, 1);
  if (length < 0) return {};
  if (static_cast<size_t>(length) < sizeof small) return small;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  OBJ_obj2txt(text.data(), length + 1, object, 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string Bytes(const ASN1_STRING* string) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                     static_cast<size_t>(ASN1_STRING_length(string)));
}

Name NameOf(const X509_NAME* name) {
  Name out;
  int previous_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    const int set = X509_NAME_ENTRY_set(entry);
    out.push_back(
        {Dotted(X509_NAME_ENTRY_get_object(entry)), ASN1_STRING_type(data), Bytes(data), i > 0 && set == previous_set});
    previous_set = set;
  }
  return out;
}

Time TimeOf(const ASN1_TIME* time) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(time, &tm) != 1) throw DecodeError("an unreadable date: " + OpenSslError());
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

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
    throw DecodeError(std::string("a damaged ") + what + ": " + OpenSslError());
  }
  return elements;
}

const ASN1_TYPE* At(const Sequence& elements, int i, int type, const char* what) {
  const ASN1_TYPE* element = i < sk_ASN1_TYPE_num(elements.get()) ? sk_ASN1_TYPE_value(elements.get(), i) : nullptr;
  if (element == nullptr ||
      (ASN1_TYPE_get(element) != type && !(type == V_ASN1_INTEGER && ASN1_TYPE_get(element) == V_ASN1_NEG_INTEGER))) {
    throw DecodeError(std::string("no ") + what + " where one belongs");
  }
  return element;
}

template <typename T, typename Decoder>
std::unique_ptr<T, Free> Piece(std::string_view der, Decoder decode, const char* what) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<T, Free> piece(decode(nullptr, &p, static_cast<long>(der.size())));
  if (!piece || p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) {
    throw DecodeError(std::string("a damaged ") + what + ": " + OpenSslError());
  }
  return piece;
}

std::string AlgorithmOf(std::string_view der) {
  const auto algorithm = Piece<X509_ALGOR>(der, d2i_X509_ALGOR, "algorithm identifier");
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm.get());
  return Dotted(object);
}

Name NameAt(const Sequence& elements, int i, const char* what) {
  return NameOf(Piece<X509_NAME>(Encoding(At(elements, i, V_ASN1_SEQUENCE, what)), d2i_X509_NAME, what).get());
}

// SubjectPublicKeyInfo: only its algorithm.
std::string KeyAlgorithmAt(const Sequence& elements, int i) {
  const Sequence key = Elements(Encoding(At(elements, i, V_ASN1_SEQUENCE, "public key")), "public key");
  return AlgorithmOf(Encoding(At(key, 0, V_ASN1_SEQUENCE, "key algorithm")));
}

// The signed envelope: what was signed, and the outer signature algorithm.
Sequence Signed(std::string_view der, const char* what, std::string& signature_algorithm) {
  const Sequence envelope = Elements(der, what);
  if (sk_ASN1_TYPE_num(envelope.get()) != 3) throw DecodeError(std::string("a ") + what + " of another shape");
  signature_algorithm = AlgorithmOf(Encoding(At(envelope, 1, V_ASN1_SEQUENCE, "signature algorithm")));
  At(envelope, 2, V_ASN1_BIT_STRING, "signature");
  return Elements(Encoding(At(envelope, 0, V_ASN1_SEQUENCE, "signed part")), what);
}

Facts CertificateFacts(std::string_view der) {
  Facts facts;
  const Sequence tbs = Signed(der, "certificate", facts.signature_algorithm);
  int i = 0;
  // [0] EXPLICIT Version DEFAULT v1
  if (sk_ASN1_TYPE_num(tbs.get()) > 0 && ASN1_TYPE_get(sk_ASN1_TYPE_value(tbs.get(), 0)) == V_ASN1_OTHER) {
    const std::string_view tagged = Encoding(sk_ASN1_TYPE_value(tbs.get(), 0));
    const auto* p = reinterpret_cast<const unsigned char*>(tagged.data());
    long length = 0;
    int tag = 0, tag_class = 0;
    if ((ASN1_get_object(&p, &length, &tag, &tag_class, static_cast<long>(tagged.size())) & 0x80) != 0 || tag != 0 ||
        tag_class != V_ASN1_CONTEXT_SPECIFIC) {
      throw DecodeError("a damaged version");
    }
    const std::string_view inner(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    facts.version = ASN1_INTEGER_get(Piece<ASN1_INTEGER>(inner, d2i_ASN1_INTEGER, "version").get());
    ++i;
  }
  const ASN1_INTEGER* serial = At(tbs, i++, V_ASN1_INTEGER, "serial number")->value.integer;
  facts.serial = Bytes(serial);
  facts.serial.erase(0, facts.serial.find_first_not_of('\0'));
  facts.serial_negative = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER;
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
  const Sequence info = Signed(der, "certificate request", facts.signature_algorithm);
  facts.version = ASN1_INTEGER_get(At(info, 0, V_ASN1_INTEGER, "version")->value.integer);
  facts.subject = NameAt(info, 1, "subject");
  facts.key_algorithm = KeyAlgorithmAt(info, 2);
  return facts;
}

}  // namespace

Facts Decode(ObjectKind kind, std::string_view der) {
  ERR_clear_error();
  const size_t length = DerElementLength(der);
  if (length == 0) throw DecodeError("not DER: its length does not fit the bytes");
  Facts facts =
      kind == ObjectKind::kRequest ? RequestFacts(der.substr(0, length)) : CertificateFacts(der.substr(0, length));
  ERR_clear_error();
  facts.kind = kind;
  facts.der = std::string(der);
  return facts;
}

}  // namespace pemfields::writer
