// A file's certificates and requests one at a time: each its facts, or a numbered problem, and where it lies.
#ifndef PEMFIELDS_CHECK_OBJECTS_H_
#define PEMFIELDS_CHECK_OBJECTS_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "writer/facts.h"

namespace pemfields::check {

// Why an object cannot be used: its kind, its block, and the block reader's
// or the decoder's own account of it.
struct Problem {
  enum class Kind {
    kNone,
    kDamaged,      // the block itself: no END line, not base64, too large
    kUndecodable,  // a certificate or request block the decoder refuses
  } kind = Kind::kNone;
  int block = 0;       // counting every BEGIN line from 1; 0 for DER
  std::string label;   // the block's label; empty for DER
  std::string reason;  // the reader's or decoder's words
};

// One certificate or request of an input, or a block that cannot be used.
struct Object {
  int block = 0;                       // counting every BEGIN line from 1; 0 for DER
  std::string label;                   // empty for DER
  std::optional<writer::Facts> facts;  // nullopt: `problem` says why
  Problem problem;
  // The block's text is the input's bytes [begin, end): its BEGIN line
  // through its END line and that line's break. Both 0 for DER; `begin` 0
  // for a damaged block, whose text is not kept.
  uint64_t begin = 0;
  uint64_t end = 0;
};

// Reads an input's objects as a stream, one block held at a time. Blocks
// of other kinds (keys, parameters) are passed over unless damaged.
class Objects {
 public:
  explicit Objects(std::istream& in);
  ~Objects();
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  // The next object; false at the end of the input.
  bool Next(Object& object);
  // The input was one DER object.
  bool der() const;
  // Bytes after a DER object, which belong to no object.
  uint64_t der_trailing() const;
  // Reading failed part way: the objects given are all that were read.
  bool read_failed() const;
  // Where the input's first block of any kind begins; nullopt before one
  // was read whole.
  std::optional<uint64_t> first_block() const { return first_block_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::optional<uint64_t> first_block_;
};

}  // namespace pemfields::check

#endif  // PEMFIELDS_CHECK_OBJECTS_H_
