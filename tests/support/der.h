// Facts as a decoder hands them over, written in tests by their meaning: identifiers from dotted text, numbers
// and times encoded.
#ifndef PEMFIELDS_TESTS_SUPPORT_DER_H_
#define PEMFIELDS_TESTS_SUPPORT_DER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "writer/facts.h"

namespace pemfields::testing {

// OBJECT IDENTIFIER content octets of a dotted identifier whose arcs fit in
// 64 bits ("2.5.4.3" is 55 04 03).
inline std::string Oid(std::string_view dotted) {
  std::vector<uint64_t> arcs{0};
  for (const char c : dotted) {
    if (c == '.') {
      arcs.push_back(0);
    } else {
      arcs.back() = arcs.back() * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  arcs[1] += arcs[0] * 40;
  std::string out;
  for (size_t i = 1; i < arcs.size(); ++i) {
    std::string arc(1, static_cast<char>(arcs[i] & 0x7F));
    for (uint64_t rest = arcs[i] >> 7; rest > 0; rest >>= 7) arc.insert(0, 1, static_cast<char>(0x80 | (rest & 0x7F)));
    out += arc;
  }
  return out;
}

// INTEGER content octets of `value`: two's complement, as short as it goes.
inline std::string Int(int64_t value) {
  std::string out;
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((static_cast<uint64_t>(value) >> shift) & 0xFF);
  while (out.size() > 1 && ((out[0] == '\0' && static_cast<unsigned char>(out[1]) < 0x80) ||
                            (out[0] == '\xff' && static_cast<unsigned char>(out[1]) >= 0x80))) {
    out.erase(0, 1);
  }
  return out;
}

// A GeneralizedTime at whole seconds, in UTC.
inline writer::EncodedTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", year, month, day, hour, minute, second);
  return {writer::kGeneralizedTime, text};
}

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_SUPPORT_DER_H_
