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

// What DER that is neither a certificate nor a request can be told to be.
enum class OtherDer {
  kUnknown,
  kCrl,     // a certificate revocation list
  kPkcs12,  // a PKCS#12 file: keys and certificates under a password
};

// What became of decoding a block found in an input.
struct Decoded {
  enum class Outcome {
    kFacts,        // `facts` holds them
    kOtherKind,    // a whole block of another kind (a key): no object
    kDamaged,      // the block itself is damaged: Block::fault says how
    kUndecodable,  // a certificate or request the decoder refuses: `account` says why
  } outcome = Outcome::kOtherKind;
  std::optional<Facts> facts;
  std::string account;                  // kUndecodable: the decoder's words, the library's own text at most after them
  OtherDer other = OtherDer::kUnknown;  // kUndecodable DER: what it is instead, when that can be told
};

// Decodes a block found in an input. DER of no stated kind is tried as a
// certificate, then as a request; refused as both, the account is the
// certificate decoder's, and `other` says what the DER is when it can tell.
Decoded DecodeBlock(const Block& block);

// What DER that is no certificate or request is, from its shape alone.
OtherDer OtherDerOf(std::string_view der);

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_DECODE_H_
