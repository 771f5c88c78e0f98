// Decoding one certificate or request with the platform's own library: OpenSSL's libcrypto, or crypt32 on Windows.
#ifndef PEMFIELDS_WRITER_DECODE_H_
#define PEMFIELDS_WRITER_DECODE_H_

#include <optional>
#include <stdexcept>
#include <string>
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

struct Block;

// The facts of a block found in an input: nullopt with `problem` saying why
// for a certificate or request that cannot be decoded (or any damaged
// block), nullopt with `problem` empty for a block of another kind (a key).
// DER of no stated kind is tried as a certificate, then as a request.
std::optional<Facts> DecodeBlock(const Block& block, std::string& problem);

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_DECODE_H_
