// Decoding certificates and requests and writing each as the listing the plug-in reads.
#include "cli/listing.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "cli/report.h"

namespace pemfields::cli {

namespace {

namespace fs = std::filesystem;

// --- OpenSSL objects, released on every path ---------------------------------

struct Free {
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_REQ* p) const { X509_REQ_free(p); }
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
using Bio = std::unique_ptr<BIO, Free>;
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

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// --- The values as the plug-in's lines take them -----------------------------

// Control bytes as \XX, so that no value can end its line early and shift
// the lines after it.
std::string NoControls(const std::string& text) {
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

// An entry's value as UTF-8.
std::string EntryText(const X509_NAME_ENTRY* entry) {
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  if (length < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

// Every value of one attribute, joined with " + " when there are several.
std::string Values(const X509_NAME* name, int nid) {
  std::string joined;
  for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i)) {
    if (!joined.empty()) joined += " + ";
    joined += EntryText(X509_NAME_get_entry(name, i));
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
    } else if (c == ',' && comma_ended) {
      out += ';';
    } else {
      out += c;
    }
  }
  return out;
}

// The subject in the keyed form the plug-in reads: the six comma-ended
// components in its order (each written, empty when the name lacks it, so
// that no later text can stand in for it), the common name, then the e-mail
// address to the end of the line.
std::string KeyedSubject(const X509_NAME* name) {
  static const struct {
    const char* key;
    int nid;
  } kComponents[] = {{"C=", NID_countryName},      {"SP=", NID_stateOrProvinceName},    {"L=", NID_localityName},
                     {"O=", NID_organizationName}, {"OU=", NID_organizationalUnitName}, {"T=", NID_title}};
  std::string line;
  for (const auto& component : kComponents) {
    line += component.key + KeyedValue(Values(name, component.nid), true) + ", ";
  }
  line += "CN=" + KeyedValue(Values(name, NID_commonName), false);
  line += "/Email=" + NoControls(Values(name, NID_pkcs9_emailAddress));
  return line;
}

std::string NameOneLine(const X509_NAME* name) {
  Bio bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  return NoControls(BioText(bio.get()));
}

std::string ObjectName(const ASN1_OBJECT* object) {
  char text[128];
  OBJ_obj2txt(text, sizeof text, object, 0);
  return text;
}

// "Mar 22 10:00:00 2005 GMT": month 25-27, day 29-30, year 41-44 once the
// line's first 24 characters stand before it.
std::string ValidityText(const ASN1_TIME* time) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (ASN1_TIME_to_tm(time, &tm) != 1) throw std::runtime_error("a certificate with an unreadable date");
  char text[64];
  std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d %04d GMT", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return text;
}

// The serial number: "N (0xHEX)" on line 3 when it is a non-negative number
// of 63 bits or fewer, else "Serial Number:" and its bytes on line 4.
std::vector<std::string> SerialLines(const ASN1_INTEGER* serial) {
  int64_t value = 0;
  if (ASN1_INTEGER_get_int64(&value, serial) == 1 && value >= 0) {
    char line[96];
    std::snprintf(line, sizeof line, "        Serial Number: %" PRId64 " (0x%" PRIx64 ")", value,
                  static_cast<uint64_t>(value));
    return {line};
  }
  ERR_clear_error();
  const bool negative = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER;
  std::string bytes = "            ";
  const unsigned char* data = ASN1_STRING_get0_data(serial);
  for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x:", data[i]);
    bytes += pair;
  }
  return {negative ? "        Serial Number: (Negative)" : "        Serial Number:", bytes};
}

std::string PemOf(X509* cert, bool trusted) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (trusted) {
    PEM_write_bio_X509_AUX(bio.get(), cert);
  } else {
    PEM_write_bio_X509(bio.get(), cert);
  }
  return BioText(bio.get());
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string CertificateListing(X509* cert, bool trusted) {
  const ASN1_OBJECT* key_algorithm = nullptr;
  X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&key_algorithm), nullptr, nullptr, nullptr,
                         X509_get_X509_PUBKEY(cert));
  const X509_ALGOR* signature = nullptr;
  X509_get0_signature(nullptr, &signature, cert);
  const ASN1_OBJECT* signature_algorithm = nullptr;
  X509_ALGOR_get0(&signature_algorithm, nullptr, nullptr, signature);

  const long version = X509_get_version(cert);
  std::vector<std::string> lines = {
      "Certificate:", "    Data:",
      "        Version: " + std::to_string(version + 1) + " (0x" + std::to_string(version) + ")"};
  for (std::string& line : SerialLines(X509_get0_serialNumber(cert))) lines.push_back(std::move(line));
  lines.push_back("        Signature Algorithm: " + ObjectName(signature_algorithm));
  lines.push_back("        Issuer: " + NameOneLine(X509_get_issuer_name(cert)));
  lines.push_back("        Validity");
  lines.push_back("            Not Before: " + ValidityText(X509_get0_notBefore(cert)));
  lines.push_back("            Not After : " + ValidityText(X509_get0_notAfter(cert)));
  lines.push_back("        Subject: " + KeyedSubject(X509_get_subject_name(cert)));
  lines.push_back("        Subject Public Key Info:");
  // The name from character 34 on.
  lines.push_back("           Public Key Algorithm: " + ObjectName(key_algorithm));
  lines.push_back("        Subject (as the certificate orders it): " + NameOneLine(X509_get_subject_name(cert)));
  return Join(lines) + PemOf(cert, trusted);
}

std::string RequestListing(X509_REQ* request) {
  X509_PUBKEY* key = X509_REQ_get_X509_PUBKEY(request);
  const ASN1_OBJECT* key_algorithm = nullptr;
  X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&key_algorithm), nullptr, nullptr, nullptr, key);
  const X509_ALGOR* signature = nullptr;
  X509_REQ_get0_signature(request, nullptr, &signature);
  const ASN1_OBJECT* signature_algorithm = nullptr;
  X509_ALGOR_get0(&signature_algorithm, nullptr, nullptr, signature);
  const long version = X509_REQ_get_version(request);
  // Line 4 holds "Signature Algorithm:", so line 3 is the serial line: with
  // no parentheses on it, the serial number reads empty. "Request" on line 0
  // leaves the validity unread.
  const std::vector<std::string> lines = {
      "Certificate Request:",
      "    Data:",
      "        Version: " + std::to_string(version + 1) + " (0x" + std::to_string(version) + ")",
      "        Serial Number: none in a request",
      "        Signature Algorithm: " + ObjectName(signature_algorithm),
      "        Issuer: none in a request",
      "        Validity",
      "            Not Before: none in a request",
      "            Not After : none in a request",
      "        Subject: " + KeyedSubject(X509_REQ_get_subject_name(request)),
      "        Subject Public Key Info:",
      "           Public Key Algorithm: " + ObjectName(key_algorithm),
      "        Subject (as the request orders it): " + NameOneLine(X509_REQ_get_subject_name(request)),
  };
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509_REQ(bio.get(), request);
  return Join(lines) + BioText(bio.get());
}

// The listing of one PEM block, or nothing for a block of another kind (a
// key, parameters), which is passed over.
bool BlockListing(const std::string& name, const unsigned char* der, long length, std::string& listing) {
  const unsigned char* p = der;
  if (name == "CERTIFICATE" || name == "X509 CERTIFICATE" || name == "TRUSTED CERTIFICATE") {
    const bool trusted = name == "TRUSTED CERTIFICATE";
    Cert cert(trusted ? d2i_X509_AUX(nullptr, &p, length) : d2i_X509(nullptr, &p, length));
    if (!cert) throw std::runtime_error("a damaged " + name + " block: " + OpenSslError());
    listing = CertificateListing(cert.get(), trusted);
    return true;
  }
  if (name == "CERTIFICATE REQUEST" || name == "NEW CERTIFICATE REQUEST") {
    Req request(d2i_X509_REQ(nullptr, &p, length));
    if (!request) throw std::runtime_error("a damaged " + name + " block: " + OpenSslError());
    listing = RequestListing(request.get());
    return true;
  }
  return false;
}

// --- Where listings go ---------------------------------------------------------

std::string ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::string reason = OpenFailureReason(path);
    return reason.empty() ? "cannot be read" : reason;
  }
  bytes = ReadAtMost(in, size_t{64} << 20);
  return {};
}

// The input's name without folder and extension: "site" for "certs/site.crt".
std::string Stem(const Input& input) {
  if (input.from_stdin) return "stdin";
  const std::string stem = fs::path(input.name).stem().string();
  return stem.empty() ? "listing" : stem;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

std::vector<std::string> MakeListings(std::string_view bytes) {
  ERR_clear_error();
  std::vector<std::string> listings;
  if (bytes.find("-----BEGIN ") != std::string_view::npos) {
    Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    for (;;) {
      char* name = nullptr;
      char* header = nullptr;
      unsigned char* der = nullptr;
      long length = 0;
      if (PEM_read_bio(bio.get(), &name, &header, &der, &length) != 1) {
        const unsigned long code = ERR_peek_last_error();
        if (ERR_GET_REASON(code) == PEM_R_NO_START_LINE) break;  // no further block
        throw std::runtime_error("a damaged block: " + OpenSslError());
      }
      const std::string block = name;
      OPENSSL_free(name);
      OPENSSL_free(header);
      const std::unique_ptr<unsigned char, Free> owned(der);
      std::string listing;
      if (BlockListing(block, der, length, listing)) listings.push_back(std::move(listing));
    }
    ERR_clear_error();
  } else if (!bytes.empty()) {
    // DER: a certificate, else a request.
    const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto length = static_cast<long>(bytes.size());
    const unsigned char* p = der;
    if (Cert cert{d2i_X509(nullptr, &p, length)}) {
      listings.push_back(CertificateListing(cert.get(), false));
    } else {
      p = der;
      if (Req request{d2i_X509_REQ(nullptr, &p, length)}) listings.push_back(RequestListing(request.get()));
    }
    ERR_clear_error();
  }
  if (listings.empty()) throw std::runtime_error("no certificate or certificate request in it");
  return listings;
}

bool WriteListings(const std::vector<Input>& inputs, const ListingOptions& options, std::ostream& out,
                   std::ostream& err) {
  bool failed = false;
  // Every input's listings first, so that the way they are written can
  // depend on how many there are.
  struct Made {
    const Input* input;
    std::vector<std::string> listings;
  };
  std::vector<Made> made;
  size_t total = 0;
  for (const Input& input : inputs) {
    std::string bytes = input.bytes;
    if (!input.from_stdin) {
      const std::string problem = ReadFile(input.name, bytes);
      if (!problem.empty()) {
        err << "pemfields: " << Escaped(input.name) << ": " << problem << "\n";
        failed = true;
        continue;
      }
    }
    try {
      made.push_back({&input, MakeListings(bytes)});
      total += made.back().listings.size();
    } catch (const std::exception& e) {
      err << "pemfields: " << Escaped(input.name) << ": " << e.what() << "\n";
      failed = true;
    }
  }

  if (options.output.empty()) {
    for (const Made& m : made) {
      for (const std::string& listing : m.listings) out << listing;
    }
    return failed;
  }

  std::error_code error;
  const fs::path output(options.output);
  // One listing goes to the file named; several to files in the folder named.
  const bool to_folder = fs::is_directory(output, error) || total != 1 || options.output.back() == '/';
  if (to_folder && !fs::is_directory(output, error) && !fs::create_directories(output, error)) {
    err << "pemfields: cannot make folder " << Escaped(options.output) << ": " << error.message() << "\n";
    return true;
  }
  std::set<fs::path> written;
  for (const Made& m : made) {
    for (size_t k = 0; k < m.listings.size(); ++k) {
      fs::path target = output;
      if (to_folder) {
        const std::string suffix = m.listings.size() > 1 ? "-" + std::to_string(k + 1) : "";
        target /= Stem(*m.input) + suffix + ".pem";
      }
      // Never over a file that exists (an input among them) unless asked to,
      // nor twice in one run.
      bool is_input = false;
      for (const Input& input : inputs) is_input = is_input || (!input.from_stdin && SameFile(input.name, target));
      if (!written.insert(target).second) {
        err << "pemfields: " << Escaped(target.string()) << ": another listing of this run is written there\n";
        failed = true;
        continue;
      }
      if (fs::exists(target, error) && !options.force) {
        err << "pemfields: " << Escaped(target.string()) << ": exists" << (is_input ? " (an input)" : "")
            << "; --force writes over it\n";
        failed = true;
        continue;
      }
      std::ofstream file(target, std::ios::binary | std::ios::trunc);
      file << m.listings[k];
      file.close();
      if (!file) {
        err << "pemfields: cannot write " << Escaped(target.string()) << "\n";
        failed = true;
      }
    }
  }
  return failed;
}

}  // namespace pemfields::cli
