// Decoding one certificate or request: the platform's own library (OpenSSL's libcrypto, or crypt32 on
// Windows) takes it apart, and the pure part reads and checks the pieces.
#ifndef PEMFIELDS_WRITER_DECODE_H_
#define PEMFIELDS_WRITER_DECODE_H_

#include <optional>
#include <string>
#include <string_view>

#include "writer/facts.h"

namespace pemfields::writer {

// The facts of the object whose DER encoding starts `der` (for a trusted
// certificate, the certificate; what follows it is kept in Facts::der but
// not decoded). Throws DecodeError for what facts.h says is refused.
Facts Decode(ObjectKind kind, std::string_view der);

// The platform's half of Decode: `object` is exactly one DER element; the
// pieces as encoded, or DecodeError for a structure facts.h refuses.
// Facts::kind and Facts::der are left to the caller.
Facts DecodeWithLibrary(ObjectKind kind, std::string_view object);

struct Block;

// The facts of a block found in an input: nullopt with `problem` holding
// the decoder's account for a certificate or request that cannot be
// decoded; nullopt with `problem` empty for a damaged block (Block::fault
// says why) or a block of another kind (a key). DER of no stated kind is
// tried as a certificate, then as a request; refused as both, `problem` is
// the certificate decoder's account.
std::optional<Facts> DecodeBlock(const Block& block, std::string& problem);

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_DECODE_H_
