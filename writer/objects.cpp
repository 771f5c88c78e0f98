// Which blocks are certificates or requests, and their facts: the platform's pieces, read and checked.
#include "writer/decode.h"
#include "writer/pem.h"
#include "writer/reading.h"

namespace pemfields::writer {

Facts Decode(ObjectKind kind, std::string_view der) {
  // The library is handed exactly the object: a trusted certificate's
  // settings follow it.
  const size_t length = DerElementLength(der);
  if (length == 0) throw DecodeError("not DER: its length does not fit the bytes");
  Facts facts = DecodeWithLibrary(kind, der.substr(0, length));
  facts.kind = kind;
  RequireReadable(facts);
  facts.der = std::string(der);
  return facts;
}

std::optional<Facts> DecodeBlock(const Block& block, std::string& problem) {
  problem.clear();
  // A PEM block whose BEGIN line names no label is of no known kind, not DER.
  const bool der_input = block.is_der;
  const std::optional<ObjectKind> kind = der_input ? ObjectKind::kCertificate : KindOfLabel(block.label);
  if (block.fault != BlockFault::kNone || !kind) return std::nullopt;
  try {
    return Decode(*kind, block.der);
  } catch (const DecodeError& e) {
    problem = e.what();
  }
  if (der_input) {
    try {
      return Decode(ObjectKind::kRequest, block.der);
    } catch (const DecodeError&) {
      // The certificate's account stands: DER is mostly a certificate.
    }
  }
  return std::nullopt;
}

}  // namespace pemfields::writer
