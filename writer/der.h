// The few rules of DER read by hand, one copy for both platforms' decoders: an element's header, and when an
// INTEGER's, an OBJECT IDENTIFIER's or a BIT STRING's content octets are well formed.
#ifndef PEMFIELDS_WRITER_DER_H_
#define PEMFIELDS_WRITER_DER_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace pemfields::writer::der {

// Where an element's parts lie: `header` bytes (identifier and length
// octets), then `length` content bytes.
struct Extent {
  size_t header;
  size_t length;
};

// The extent of the element that starts `bytes`: one identifier octet (no
// tag number above 30 among what is read), then a definite length in the
// short form or in 1 to 7 long-form octets, its content within `bytes`.
// nullopt for anything else.
std::optional<Extent> ElementAt(std::string_view bytes);

// Why an INTEGER's (or ENUMERATED's) content octets are not DER.
enum class IntegerFault {
  kNone,
  kEmpty,
  kPadded,  // a leading byte that only repeats the sign of the next
};
IntegerFault IntegerFaultOf(std::string_view content);

// Why an OBJECT IDENTIFIER's content octets are not DER.
enum class IdentifierFault {
  kNone,
  kEndsInsideArc,  // empty, or the last byte says more follows
  kPaddedArc,      // an arc starts with 0x80
};
IdentifierFault IdentifierFaultOf(std::string_view content);

// Whether a BIT STRING's content octets are well formed: the first counts
// the unused bits of the last, 0 to 7.
bool BitStringWellFormed(std::string_view content);

}  // namespace pemfields::writer::der

#endif  // PEMFIELDS_WRITER_DER_H_
