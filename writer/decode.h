// Decoding one certificate or request with the platform's own library: OpenSSL's libcrypto, or crypt32 on Windows.
#ifndef PEMFIELDS_WRITER_DECODE_H_
#define PEMFIELDS_WRITER_DECODE_H_

#include <stdexcept>
#include <string_view>

#include "writer/facts.h"

namespace pemfields::writer {

// A block that does not decode as the object it claims to be.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The facts of the object whose DER encoding starts `der` (for a trusted
// certificate, the certificate; what follows it is kept in Facts::der but
// not decoded). Throws DecodeError with the library's reason.
Facts Decode(ObjectKind kind, std::string_view der);

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_DECODE_H_
