// Arbitrary bytes through the writer's pure parts: the block reader, base64, and listings formed from hostile
// subjects. Aborts when a block is lost or changed, or when text in one attribute moves another field.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dump/fields.h"
#include "fuzz/check.h"
#include "tests/support/der.h"
#include "tests/support/reference.h"
#include "tests/support/support.h"
#include "writer/form.h"
#include "writer/pem.h"

namespace {

using pemfields::writer::Attribute;
using pemfields::writer::Facts;

using pemfields::testing::Clean;
using pemfields::testing::kSubjectTypes;

void Blocks(std::string_view bytes) {
  std::istringstream in{std::string(bytes)};
  pemfields::writer::BlockReader reader(in);
  pemfields::writer::Block block;
  int last = 0;
  while (reader.Next(block)) {
    CHECK(block.number == last + 1);
    last = block.number;
    const bool usable = block.fault == pemfields::writer::BlockFault::kNone;
    CHECK(usable || block.der.empty());
    if (!usable || reader.is_der()) continue;
    // A good block's own text reads again as the same block.
    std::istringstream again(block.raw);
    pemfields::writer::BlockReader second(again);
    pemfields::writer::Block copy;
    CHECK(second.Next(copy));
    CHECK(copy.fault == pemfields::writer::BlockFault::kNone && copy.der == block.der && copy.label == block.label &&
          copy.raw == block.raw);
    CHECK(pemfields::writer::Base64Decode(pemfields::writer::Base64Encode(block.der)) == block.der);
  }
}

// The input as one attribute's value, of a kind the first byte picks, in a
// slot the second byte picks: every field outside that slot reads as in the
// clean twin.
void Subject(std::string_view bytes) {
  if (bytes.size() < 2) return;
  static const std::vector<std::string> twin =
      pemfields::testing::FieldsOfBytes(pemfields::writer::FormListing(Clean()));
  namespace w = pemfields::writer;
  static constexpr int kTags[] = {w::kUtf8String,      w::kPrintableString, w::kT61String,  w::kIa5String,
                                  w::kUniversalString, w::kBmpString,       w::kOctetString};
  const auto slot = static_cast<size_t>(static_cast<unsigned char>(bytes[1]) % 8);
  Facts facts = Clean();
  facts.subject[slot] = {pemfields::testing::Oid(kSubjectTypes[slot]), kTags[static_cast<unsigned char>(bytes[0]) % 7],
                         std::string(bytes.substr(2))};
  facts.issuer.push_back(facts.subject[slot]);
  const std::vector<std::string> fields = pemfields::testing::FieldsOfBytes(pemfields::writer::FormListing(facts));
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 5 + slot) CHECK(fields[i] == twin[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Blocks(bytes);
  Subject(bytes);
  return 0;
}
