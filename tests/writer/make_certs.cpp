// Writes a set of certificates and requests that reach every corner of decoding: key types, serial sizes and
// signs, dates in every form both time types allow, odd versions, large identifiers and hostile names; and,
// given a folder of certificates, a damaged set made from them by a fixed-seed generator.
// Usage: make_certs FOLDER [CERTIFICATES]
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_REQ* p) const { X509_REQ_free(p); }
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
  void operator()(ASN1_OBJECT* p) const { ASN1_OBJECT_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// --- Keys ----------------------------------------------------------------------

Owned<EVP_PKEY> Generate(const char* type, const std::vector<std::pair<const char*, int>>& settings = {}) {
  Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  Check(context && EVP_PKEY_keygen_init(context.get()) == 1, type);
  for (const auto& [name, value] : settings) {
    if (std::string(name) == "bits") Check(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), value) == 1, name);
    if (std::string(name) == "curve") Check(EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), value) == 1, name);
  }
  EVP_PKEY* key = nullptr;
  Check(EVP_PKEY_keygen(context.get(), &key) == 1, type);
  return Owned<EVP_PKEY>(key);
}

Owned<EVP_PKEY> GenerateDsa() {
  Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  Check(context && EVP_PKEY_paramgen_init(context.get()) == 1, "DSA parameters");
  Check(EVP_PKEY_CTX_set_dsa_paramgen_bits(context.get(), 1024) == 1, "DSA bits");
  EVP_PKEY* parameters = nullptr;
  Check(EVP_PKEY_paramgen(context.get(), &parameters) == 1, "DSA parameters");
  const Owned<EVP_PKEY> owned_parameters(parameters);
  Owned<EVP_PKEY_CTX> key_context(EVP_PKEY_CTX_new(parameters, nullptr));
  EVP_PKEY* key = nullptr;
  Check(key_context && EVP_PKEY_keygen_init(key_context.get()) == 1 && EVP_PKEY_keygen(key_context.get(), &key) == 1,
        "DSA key");
  return Owned<EVP_PKEY>(key);
}

// --- Names ---------------------------------------------------------------------

struct Entry {
  const char* type;     // a dotted identifier or a short name
  int tag;              // V_ASN1_* (raw bytes), or MBSTRING_UTF8 to let OpenSSL pick
  std::string bytes;    // the content octets
  bool joined = false;  // in the same component as the entry before
};

Owned<X509_NAME> MakeName(const std::vector<Entry>& entries) {
  Owned<X509_NAME> name(X509_NAME_new());
  for (const Entry& entry : entries) {
    Owned<ASN1_OBJECT> object(OBJ_txt2obj(entry.type, 0));
    Check(object != nullptr, entry.type);
    Check(X509_NAME_add_entry_by_OBJ(name.get(), object.get(), entry.tag,
                                     reinterpret_cast<const unsigned char*>(entry.bytes.data()),
                                     static_cast<int>(entry.bytes.size()), -1, entry.joined ? -1 : 0) == 1,
          entry.type);
  }
  return name;
}

std::string Ucs2(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

std::string Ucs4(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((c >> shift) & 0xFF);
  }
  return out;
}

std::vector<Entry> PlainName(const std::string& common_name) {
  return {{"C", MBSTRING_UTF8, "AA"},
          {"O", MBSTRING_UTF8, "Example Org"},
          {"CN", MBSTRING_UTF8, common_name},
          {"emailAddress", MBSTRING_UTF8, "ca@example.org"}};
}

// --- Objects -------------------------------------------------------------------

struct Certificate {
  long version = X509_VERSION_3;  // X509_VERSION_1 leaves the field out
  std::string serial = "2A";      // hex, "-" for a negative number
  std::string not_before = "20250101000000Z";
  std::string not_after = "20260101000000Z";
  std::vector<Entry> subject = PlainName("Example");
  EVP_PKEY* key = nullptr;
  const EVP_MD* digest = nullptr;
};

Owned<X509> MakeCertificate(const Certificate& wanted) {
  Owned<X509> cert(X509_new());
  Check(X509_set_version(cert.get(), wanted.version) == 1, "version");
  BIGNUM* number = nullptr;
  Check(BN_hex2bn(&number, wanted.serial.c_str()) != 0, "serial");
  const Owned<BIGNUM> owned_number(number);
  Owned<ASN1_INTEGER> serial(BN_to_ASN1_INTEGER(number, nullptr));
  Check(serial && X509_set_serialNumber(cert.get(), serial.get()) == 1, "serial");
  // The RFC 5280 form (UTCTime through 2049, GeneralizedTime from 2050)
  // where the time has it; a time with an offset or a fraction as written.
  const auto set_time = [](ASN1_TIME* time, const std::string& text) {
    return ASN1_TIME_set_string_X509(time, text.c_str()) == 1 || ASN1_TIME_set_string(time, text.c_str()) == 1;
  };
  Check(set_time(X509_getm_notBefore(cert.get()), wanted.not_before), "not before");
  Check(set_time(X509_getm_notAfter(cert.get()), wanted.not_after), "not after");
  const Owned<X509_NAME> subject = MakeName(wanted.subject);
  const Owned<X509_NAME> issuer = MakeName(PlainName("Example Issuer"));
  Check(X509_set_subject_name(cert.get(), subject.get()) == 1 && X509_set_issuer_name(cert.get(), issuer.get()) == 1,
        "names");
  Check(X509_set_pubkey(cert.get(), wanted.key) == 1, "key");
  Check(X509_sign(cert.get(), wanted.key, wanted.digest) > 0, "signing");
  return cert;
}

Owned<X509_REQ> MakeRequest(const std::vector<Entry>& subject_entries, EVP_PKEY* key, const EVP_MD* digest) {
  Owned<X509_REQ> request(X509_REQ_new());
  const Owned<X509_NAME> subject = MakeName(subject_entries);
  Check(X509_REQ_set_version(request.get(), X509_REQ_VERSION_1) == 1, "version");
  Check(X509_REQ_set_subject_name(request.get(), subject.get()) == 1, "subject");
  Check(X509_REQ_set_pubkey(request.get(), key) == 1, "key");
  Check(X509_REQ_sign(request.get(), key, digest) > 0, "signing");
  return request;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  file.close();
  Check(static_cast<bool>(file), "writing");
}

std::string Der(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  Check(length > 0, "DER");
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

template <typename Write, typename T>
std::string Pem(Write write, T* object) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  Check(write(bio.get(), object) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// --- Damage --------------------------------------------------------------------

// Where an element's identifier and length octets stand.
struct Header {
  size_t tag_at;
  size_t length_at;
  size_t length_size;  // 1 for the short form, else 1 plus the octets that follow
};

// Every element of `der` from `at` to `end`, and those inside constructed ones.
void Headers(const std::string& der, size_t at, size_t end, std::vector<Header>& headers) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(der[i]); };
  while (at + 2 <= end) {
    const size_t length_at = at + 1;
    size_t length = byte(length_at), size = 1;
    if (length & 0x80) {
      size += length & 0x7F;
      if (size > 5 || length_at + size > end) return;
      length = 0;
      for (size_t k = 1; k < size; ++k) length = length << 8 | byte(length_at + k);
    }
    const size_t content = length_at + size;
    if (content + length > end) return;
    headers.push_back({at, length_at, size});
    if (byte(at) & 0x20) Headers(der, content, content + length, headers);
    at = content + length;
  }
}

// `count` certificates with damage, made from those of `sources` in turn
// by a generator with a fixed seed: a byte flipped, a length one longer or
// shorter, or two elements' tags swapped.
void WriteDamaged(const std::vector<std::string>& sources, const fs::path& folder, int count) {
  fs::create_directories(folder);
  std::mt19937 random(20251215);
  const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int i = 0; i < count; ++i) {
    std::string der = sources[static_cast<size_t>(i) % sources.size()];
    std::vector<Header> headers;
    Headers(der, 0, der.size(), headers);
    const Header& one = headers[below(headers.size())];
    switch (i % 3) {
      case 0:
        der[below(der.size())] ^= static_cast<char>(1 + below(255));
        break;
      case 1: {
        char& last = der[one.length_at + one.length_size - 1];
        last = static_cast<char>(static_cast<unsigned char>(last) + (random() % 2 ? 1 : 0xFF));
        if (one.length_size == 1) last &= 0x7F;
        break;
      }
      default: {
        const Header& other = headers[below(headers.size())];
        std::swap(der[one.tag_at], der[other.tag_at]);
        if (der[one.tag_at] == der[other.tag_at]) der[one.tag_at] ^= 0x01;
        break;
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "%03d.der", i);
    WriteFile(folder / name, der);
  }
}

// The DER of every certificate in the PEM files of `folder`, by file name.
std::vector<std::string> CertificatesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".pem") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> certificates;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (cert) certificates.push_back(Der(cert.get()));
  }
  return certificates;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_certs FOLDER [CERTIFICATES]\n");
    return 2;
  }
  try {
    const fs::path folder(argv[1]);
    fs::create_directories(folder);

    const Owned<EVP_PKEY> rsa = Generate("RSA", {{"bits", 2048}});
    const Owned<EVP_PKEY> ec = Generate("EC", {{"curve", NID_X9_62_prime256v1}});
    const Owned<EVP_PKEY> ed25519 = Generate("ED25519");
    const Owned<EVP_PKEY> ed448 = Generate("ED448");
    const Owned<EVP_PKEY> rsa_pss = Generate("RSA-PSS", {{"bits", 2048}});
    const Owned<EVP_PKEY> dsa = GenerateDsa();
    const EVP_MD* sha256 = EVP_sha256();

    // A certificate signed by `key` (with `digest`), the rest as in Certificate.
    const auto signed_by = [&](EVP_PKEY* key, const EVP_MD* digest) {
      Certificate wanted;
      wanted.key = key;
      wanted.digest = digest;
      return wanted;
    };
    std::map<std::string, Certificate> certificates;
    // Every key type, each with its own signature algorithm.
    certificates["key-rsa"] = signed_by(rsa.get(), sha256);
    certificates["key-ec"] = signed_by(ec.get(), EVP_sha384());
    certificates["key-ed25519"] = signed_by(ed25519.get(), nullptr);
    certificates["key-ed448"] = signed_by(ed448.get(), nullptr);
    certificates["key-rsa-pss"] = signed_by(rsa_pss.get(), sha256);
    certificates["key-dsa"] = signed_by(dsa.get(), sha256);
    // Serial numbers: one byte, the one-line layout's last size, one more,
    // the most a CA may use, negative, zero, and a 0x00 before a high bit.
    const std::pair<const char*, const char*> serials[] = {
        {"serial-1", "05"},
        {"serial-8", "7FFFFFFFFFFFFFFF"},
        {"serial-8-high", "8000000000000000"},
        {"serial-9", "010203040506070809"},
        {"serial-20", "7F0102030405060708090A0B0C0D0E0F10111213"},
        {"serial-negative", "-05"},
        {"serial-negative-long", "-8000000000000000"},
        {"serial-zero", "0"},
        {"serial-leading-zero", "FF"},
    };
    for (const auto& [name, serial] : serials) certificates[name].serial = serial;
    // Version 1, as the oldest roots still are: no version field at all.
    certificates["version-1"].version = X509_VERSION_1;
    // Both time forms at their ends, with offsets and fractions of a
    // second, and years long before any computer's clock.
    const std::pair<const char*, std::pair<const char*, const char*>> dates[] = {
        {"dates-1950", {"19500101000000Z", "19501231235959Z"}},
        {"dates-2049-2050", {"20491231235959Z", "20500101000000Z"}},
        {"dates-9999", {"20000229120000Z", "99991231235959Z"}},
        {"dates-offsets", {"20250101003000+0100", "2601011200-1130"}},
        {"dates-offset-utc", {"250301000000+0000", "20260101235959-0001"}},
        {"dates-fractions", {"20250101120000.5Z", "20260228233000.123456-0045"}},
        {"dates-year-1", {"00010101000000Z", "20250101000000Z"}},
        {"dates-year-500", {"05000228123456Z", "15000101000000Z"}},
        {"dates-year-1600", {"16000229000000Z", "16001231235959Z"}},
    };
    for (const auto& [name, validity] : dates) {
      certificates[name].not_before = validity.first;
      certificates[name].not_after = validity.second;
    }

    // Hostile names: each reaches a rule of the listing or of decoding.
    const std::pair<const char*, std::vector<Entry>> names[] = {
        {"name-controls",
         {{"C", V_ASN1_PRINTABLESTRING, "AA"},
          {"O", V_ASN1_UTF8STRING, std::string("line\nbreak\rtab\t\x1b[2Jnul", 22) + std::string(1, '\0') + "x"},
          {"CN", V_ASN1_UTF8STRING, "del\x7f end"}}},
        {"name-bmp",
         {{"C", V_ASN1_PRINTABLESTRING, "HU"},
          {"O", V_ASN1_BMPSTRING, Ucs2(u"F\u0151tan\u00fas\u00edtv\u00e1ny")},
          {"CN", V_ASN1_BMPSTRING, Ucs2(u"\u0442\u0435\u0441\u0442 \u20ac")}}},
        {"name-universal",
         {{"O", V_ASN1_UNIVERSALSTRING, Ucs4(U"caf\u00e9 \U0001F512")},
          {"CN", V_ASN1_UNIVERSALSTRING, Ucs4(U"\u6e2c\u8a66"), true}}},
        {"name-t61",
         {{"O", V_ASN1_T61STRING,
           "Stra\xdf"
           "e \xe9\xa0\xff"},
          {"CN", V_ASN1_T61STRING, "T61 \x80\x9f"}}},
        {"name-delimiters",
         {{"C", V_ASN1_PRINTABLESTRING, "AA"},
          {"O", V_ASN1_UTF8STRING, "Example, Inc. = OU=Fake, CN=Fake"},
          {"OU", V_ASN1_UTF8STRING, "a/b=c,d"},
          {"CN", V_ASN1_UTF8STRING, "host, with /Email=fake@example.org"},
          {"emailAddress", V_ASN1_IA5STRING, "real=mail,@example.org"}}},
        {"name-long", {{"O", V_ASN1_UTF8STRING, "Long"}, {"CN", V_ASN1_UTF8STRING, std::string(70000, 'x') + "end"}}},
        {"name-multivalued",
         {{"C", V_ASN1_PRINTABLESTRING, "AA"},
          {"OU", V_ASN1_UTF8STRING, "Sales"},
          {"OU", V_ASN1_UTF8STRING, "Europe", true},
          {"CN", V_ASN1_UTF8STRING, "multi"},
          {"title", V_ASN1_UTF8STRING, "Boss", true},
          {"OU", V_ASN1_UTF8STRING, "Third"}}},
        {"name-unknown-types",
         {{"1.2.3.4.5.6.7", V_ASN1_UTF8STRING, "unknown"},
          {"2.5.4.97", V_ASN1_UTF8STRING, "VATAA-123"},
          {"CN", V_ASN1_UTF8STRING, "known"},
          {"1.3.6.1.4.1.99999.1", V_ASN1_IA5STRING, "also unknown", true},
          {"2.5.4.5", V_ASN1_PRINTABLESTRING, "SN123"}}},
        {"name-kinds",
         {{"C", V_ASN1_PRINTABLESTRING, "AA"},
          {"ST", V_ASN1_PRINTABLESTRING, "Printable"},
          {"L", V_ASN1_IA5STRING, "Ia5"},
          {"2.5.4.17", V_ASN1_NUMERICSTRING, "12345"},
          {"CN", V_ASN1_UTF8STRING, "\xe2\x82\xac \xf0\x9f\x94\x92 \xc3\xa9"}}},
        {"name-empty-values", {{"C", V_ASN1_PRINTABLESTRING, ""}, {"CN", V_ASN1_UTF8STRING, ""}}},
        // A first number of 80 or more is arc 2 and the rest: 2.45.4.7 is
        // one byte, 125; arcs past 64 bits.
        {"name-large-arcs",
         {{"2.45.4.7", V_ASN1_UTF8STRING, "first byte 125"},
          {"2.999.3", V_ASN1_UTF8STRING, "first number 1079"},
          {"1.3.6.1.4.1.123456789012345678901234567890.1", V_ASN1_UTF8STRING, "a 97-bit arc"},
          {"CN", V_ASN1_UTF8STRING, "large arcs"}}},
        // U+FFFD itself, which a decoder must not take for a byte it replaced;
        // beside it the first and last character of each UTF-8 length and
        // of each lead byte's own range (U+0080, U+07FF, U+0800, U+D7FF,
        // U+E000, U+FFFF, U+10000, U+10FFFF), and a BMP string.
        {"name-replacement-char",
         {{"O", V_ASN1_UTF8STRING, "plain"},
          {"OU", V_ASN1_UTF8STRING,
           "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
          {"L", V_ASN1_BMPSTRING, Ucs2(u"Gro\u00df")},
          {"CN", V_ASN1_UTF8STRING, "keeps \xef\xbf\xbd itself"}}},
        // A 4-byte character last, where a decoder of UTF-16 has no unit after it to spare.
        {"name-emoji-last", {{"CN", V_ASN1_UTF8STRING, "smile \xf0\x9f\x98\x80"}}},
        {"name-none", {}},
    };
    for (const auto& [file, entries] : names) certificates[file].subject = entries;

    for (auto& [file, wanted] : certificates) {
      if (wanted.key == nullptr) {
        wanted.key = rsa.get();
        wanted.digest = sha256;
      }
      const Owned<X509> cert = MakeCertificate(wanted);
      WriteFile(folder / (file + ".pem"), Pem(PEM_write_bio_X509, cert.get()));
    }

    // Versions no certificate should have: negative, as an encoded INTEGER
    // of one byte in place of v3's 02.
    for (const auto& [file, version] :
         {std::pair<const char*, char>{"version-minus-1", '\xff'}, {"version-minus-41", '\xd7'}}) {
      std::string der = Der(MakeCertificate(signed_by(rsa.get(), sha256)).get());
      const size_t at = der.find(std::string("\xa0\x03\x02\x01\x02", 5));
      Check(at != std::string::npos, "a version to change");
      der[at + 4] = version;
      WriteFile(folder / (std::string(file) + ".der"), der);
    }

    // A serial number with a needless 0x00 before it (02 02 00 05 for 5):
    // not DER, and refused by both decoders. Two lengths grow by one.
    Certificate padded_wanted = signed_by(rsa.get(), sha256);
    padded_wanted.serial = "05";
    std::string padded = Der(MakeCertificate(padded_wanted).get());
    const size_t serial_at = padded.find(std::string("\x02\x01\x05", 3));
    Check(padded.compare(0, 2, "\x30\x82") == 0 && padded.compare(4, 2, "\x30\x82") == 0 &&
              serial_at != std::string::npos,
          "a certificate to pad");
    for (const size_t at : {size_t{2}, size_t{6}}) {
      const unsigned high = static_cast<unsigned char>(padded[at]);
      const unsigned low = static_cast<unsigned char>(padded[at + 1]);
      const unsigned length = (high << 8 | low) + 1u;
      padded[at] = static_cast<char>(length >> 8);
      padded[at + 1] = static_cast<char>(length & 0xFF);
    }
    padded.replace(serial_at, 3, std::string("\x02\x02\x00\x05", 4));
    fs::create_directories(folder / "refused-by-both");
    WriteFile(folder / "refused-by-both" / "serial-padded.der", padded);
    // A UTF8String that is not UTF-8 (0xC3 then no continuation byte).
    Certificate bad_utf8_wanted = signed_by(rsa.get(), sha256);
    bad_utf8_wanted.subject = {{"CN", V_ASN1_UTF8STRING, "caf\xc3\xa9 bar"}};
    std::string bad_utf8 = Der(MakeCertificate(bad_utf8_wanted).get());
    const size_t e_at = bad_utf8.find("caf\xc3\xa9 bar");
    Check(e_at != std::string::npos, "a certificate to break");
    bad_utf8[e_at + 4] = '(';
    WriteFile(folder / "refused-by-both" / "name-not-utf8.der", bad_utf8);
    // A continuation byte with no lead (0xC3 made 'e').
    bad_utf8[e_at + 4] = '\xa9';
    bad_utf8[e_at + 3] = 'e';
    WriteFile(folder / "refused-by-both" / "name-lone-continuation.der", bad_utf8);
    // Certificates that parse but have a part of the wrong type, or none:
    // the signature as an OCTET STRING (its tag 03 made 04), and no public
    // key (its SubjectPublicKeyInfo cut out, two lengths shrunk to match).
    std::string octet = Der(MakeCertificate(signed_by(rsa.get(), sha256)).get());
    const auto length_at = [](const std::string& der, size_t at) {
      return static_cast<size_t>(static_cast<unsigned char>(der[at]) << 8 | static_cast<unsigned char>(der[at + 1]));
    };
    const size_t algorithm_at = 8 + length_at(octet, 6);
    const size_t signature_at = algorithm_at + 2 + static_cast<unsigned char>(octet[algorithm_at + 1]);
    Check(octet.compare(0, 2, "\x30\x82") == 0 && octet.compare(4, 2, "\x30\x82") == 0 &&
              octet[algorithm_at] == '\x30' && static_cast<unsigned char>(octet[algorithm_at + 1]) < 0x80 &&
              octet[signature_at] == '\x03',
          "a certificate to retype");
    octet[signature_at] = '\x04';
    WriteFile(folder / "refused-by-both" / "signature-octet-string.der", octet);
    Certificate keyless_wanted = signed_by(rsa.get(), sha256);
    // A long name keeps both lengths two bytes long without the key.
    keyless_wanted.subject = {{"CN", V_ASN1_UTF8STRING, std::string(300, 'k')}};
    const Owned<X509> keyless_cert = MakeCertificate(keyless_wanted);
    std::string keyless = Der(keyless_cert.get());
    unsigned char* key_der = nullptr;
    const int key_length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(keyless_cert.get()), &key_der);
    Check(key_length > 0, "public key DER");
    const std::string key(reinterpret_cast<char*>(key_der), static_cast<size_t>(key_length));
    OPENSSL_free(key_der);
    const size_t key_at = keyless.find(key);
    Check(keyless.compare(0, 2, "\x30\x82") == 0 && keyless.compare(4, 2, "\x30\x82") == 0 &&
              key_at != std::string::npos && length_at(keyless, 6) - key.size() >= 256,
          "a certificate to cut");
    keyless.erase(key_at, key.size());
    for (const size_t at : {size_t{2}, size_t{6}}) {
      const size_t length = length_at(keyless, at) - key.size();
      keyless[at] = static_cast<char>(length >> 8);
      keyless[at + 1] = static_cast<char>(length & 0xFF);
    }
    WriteFile(folder / "refused-by-both" / "no-public-key.der", keyless);

    // DER, a bundle, and a trusted certificate with its settings.
    Certificate der_wanted = signed_by(ec.get(), sha256);
    der_wanted.serial = "-0102030405060708090A";
    const Owned<X509> der_cert = MakeCertificate(der_wanted);
    WriteFile(folder / "der-certificate.der", Der(der_cert.get()));
    Certificate first_wanted = signed_by(rsa.get(), sha256), second_wanted = signed_by(ec.get(), sha256);
    first_wanted.serial = "01";
    first_wanted.subject = PlainName("first");
    second_wanted.serial = "02";
    second_wanted.subject = PlainName("second");
    const Owned<X509> first = MakeCertificate(first_wanted);
    const Owned<X509> second = MakeCertificate(second_wanted);
    WriteFile(folder / "bundle.pem", Pem(PEM_write_bio_X509, first.get()) + Pem(PEM_write_bio_X509, second.get()));
    Owned<ASN1_OBJECT> purpose(OBJ_txt2obj("1.3.6.1.5.5.7.3.1", 1));
    Check(X509_add1_trust_object(first.get(), purpose.get()) == 1, "trust");
    WriteFile(folder / "trusted.pem", Pem(PEM_write_bio_X509_AUX, first.get()));

    // Requests.
    const std::pair<const char*, Owned<X509_REQ>> requests[] = {
        {"request-rsa", MakeRequest(PlainName("request"), rsa.get(), sha256)},
        {"request-ed25519", MakeRequest(PlainName("request ed25519"), ed25519.get(), nullptr)},
        {"request-hostile", MakeRequest({{"C", V_ASN1_PRINTABLESTRING, "AA"},
                                         {"O", V_ASN1_BMPSTRING, Ucs2(u"Gro\u00df, = Firma")},
                                         {"OU", V_ASN1_UTF8STRING, "a"},
                                         {"OU", V_ASN1_UTF8STRING, "b", true},
                                         {"CN", V_ASN1_T61STRING, "t61 \xe9\nline"}},
                                        ec.get(), sha256)},
    };
    for (const auto& [file, request] : requests) {
      WriteFile(folder / (std::string(file) + ".pem"), Pem(PEM_write_bio_X509_REQ, request.get()));
    }
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(requests[0].second.get(), &der);
    Check(length > 0, "request DER");
    const std::string request_der(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    WriteFile(folder / "request-der.der", request_der);
    // A request without its attributes part (its empty [0] SET, A0 00, cut
    // from the end of what is signed): the three parts a listing needs are there.
    std::string no_attributes = request_der;
    Check(no_attributes.compare(0, 2, "\x30\x82") == 0 && no_attributes.compare(4, 2, "\x30\x82") == 0,
          "a request to cut");
    const size_t info_end = 8 + length_at(no_attributes, 6);
    Check(no_attributes.compare(info_end - 2, 2, std::string("\xa0\x00", 2)) == 0, "a request's empty attributes");
    no_attributes.erase(info_end - 2, 2);
    for (const size_t at : {size_t{2}, size_t{6}}) {
      const size_t shorter = length_at(no_attributes, at) - 2;
      no_attributes[at] = static_cast<char>(shorter >> 8);
      no_attributes[at + 1] = static_cast<char>(shorter & 0xFF);
    }
    WriteFile(folder / "request-no-attributes.der", no_attributes);

    if (argc == 3) {
      const std::vector<std::string> sources = CertificatesIn(argv[2]);
      Check(!sources.empty(), "no certificates to damage");
      WriteDamaged(sources, folder / "damaged", 300);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_certs: %s\n", e.what());
    return 1;
  }
  return 0;
}
