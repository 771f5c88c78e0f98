// Serial numbers and versions, taken or refused: one table for the pure reading (writer_test) and for the
// platform's decoder (decode_test).
#ifndef PEMFIELDS_TESTS_WRITER_NUMBER_ROWS_H_
#define PEMFIELDS_TESTS_WRITER_NUMBER_ROWS_H_

#include <optional>
#include <string>
#include <vector>

#include "tests/support/der.h"
#include "writer/facts.h"
#include "writer/reading.h"

namespace pemfields::testing {

// An INTEGER's content octets and whether they are taken.
struct SerialRow {
  std::string serial;
  bool taken;
};

// Negative, zero and 20-byte serials are taken as they stand; an empty or padded INTEGER is refused.
inline const std::vector<SerialRow> kSerialRows = {
    {std::string(1, '\0'), true},
    {"\xfb", true},
    {"\xff\x7f", true},
    {"\x80" + std::string(19, '\0'), true},
    {"\x7f" + std::string(19, '\xff'), true},
    {std::string("\x00\x80", 2) + std::string(19, '\0'), true},  // 21 bytes: no limit on length
    {"", false},
    {std::string("\x00\x01", 2), false},
    {std::string("\x00\x00", 2), false},
    {"\xff\x80", false},
};

// A version's content octets, or none (left out: version 1), and whether they are taken.
struct VersionRow {
  std::optional<std::string> version;
  bool taken;
};

inline const std::vector<VersionRow> kVersionRows = {
    {std::nullopt, true}, {Int(0), true}, {Int(2), true}, {Int(-1), true}, {std::string("\x00\x02", 2), false},
    {"", false},  // present, but an INTEGER with no content
};

// Whether the pure reading takes `facts`.
inline bool Readable(const writer::Facts& facts) {
  try {
    writer::RequireReadable(facts);
    return true;
  } catch (const writer::DecodeError&) {
    return false;
  }
}

}  // namespace pemfields::testing

#endif  // PEMFIELDS_TESTS_WRITER_NUMBER_ROWS_H_
