// Which blocks are certificates or requests, and their facts.
#include "writer/decode.h"
#include "writer/pem.h"

namespace pemfields::writer {

std::optional<Facts> DecodeBlock(const Block& block, std::string& problem) {
  problem.clear();
  const bool der_input = block.label.empty();
  const std::optional<ObjectKind> kind = der_input ? ObjectKind::kCertificate : KindOfLabel(block.label);
  if (!block.problem.empty()) {
    problem = block.problem;
    return std::nullopt;
  }
  if (!kind) return std::nullopt;
  try {
    return Decode(*kind, block.der);
  } catch (const DecodeError& e) {
    problem = e.what();
  }
  if (der_input) {
    try {
      return Decode(ObjectKind::kRequest, block.der);
    } catch (const DecodeError&) {
      problem = "neither a certificate nor a certificate request: " + problem;
    }
  }
  return std::nullopt;
}

}  // namespace pemfields::writer
