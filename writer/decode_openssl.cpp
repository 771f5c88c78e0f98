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
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_REQ* p) const { X509_REQ_free(p); }
};
using Cert = std::unique_ptr<X509, Free>;
using Req = std::unique_ptr<X509_REQ, Free>;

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

std::string KeyAlgorithm(X509_PUBKEY* key) {
  ASN1_OBJECT* algorithm = nullptr;
  if (key == nullptr || X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, key) != 1) return {};
  return Dotted(algorithm);
}

std::string SignatureAlgorithm(const X509_ALGOR* signature) {
  const ASN1_OBJECT* algorithm = nullptr;
  X509_ALGOR_get0(&algorithm, nullptr, nullptr, signature);
  return Dotted(algorithm);
}

Facts CertificateFacts(X509* cert) {
  Facts facts;
  facts.version = X509_get_version(cert);
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  facts.serial = Bytes(serial);
  facts.serial.erase(0, facts.serial.find_first_not_of('\0'));
  facts.serial_negative = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER;
  facts.not_before = TimeOf(X509_get0_notBefore(cert));
  facts.not_after = TimeOf(X509_get0_notAfter(cert));
  facts.issuer = NameOf(X509_get_issuer_name(cert));
  facts.subject = NameOf(X509_get_subject_name(cert));
  facts.key_algorithm = KeyAlgorithm(X509_get_X509_PUBKEY(cert));
  const X509_ALGOR* signature = nullptr;
  X509_get0_signature(nullptr, &signature, cert);
  facts.signature_algorithm = SignatureAlgorithm(signature);
  return facts;
}

Facts RequestFacts(X509_REQ* request) {
  Facts facts;
  facts.version = X509_REQ_get_version(request);
  facts.subject = NameOf(X509_REQ_get_subject_name(request));
  facts.key_algorithm = KeyAlgorithm(X509_REQ_get_X509_PUBKEY(request));
  const X509_ALGOR* signature = nullptr;
  X509_REQ_get0_signature(request, nullptr, &signature);
  facts.signature_algorithm = SignatureAlgorithm(signature);
  return facts;
}

}  // namespace

Facts Decode(ObjectKind kind, std::string_view der) {
  ERR_clear_error();
  const size_t length = DerElementLength(der);
  if (length == 0) throw DecodeError("not DER: its length does not fit the bytes");
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  Facts facts;
  if (kind == ObjectKind::kRequest) {
    const Req request(d2i_X509_REQ(nullptr, &p, static_cast<long>(length)));
    if (!request) throw DecodeError(OpenSslError());
    facts = RequestFacts(request.get());
  } else {
    const Cert cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
    if (!cert) throw DecodeError(OpenSslError());
    facts = CertificateFacts(cert.get());
  }
  ERR_clear_error();
  facts.kind = kind;
  facts.der = std::string(der);
  return facts;
}

}  // namespace pemfields::writer
