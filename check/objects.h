// A file's certificates and requests one at a time: each its facts, or a numbered problem, and where it lies.
#ifndef PEMFIELDS_CHECK_OBJECTS_H_
#define PEMFIELDS_CHECK_OBJECTS_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "writer/decode.h"
#include "writer/facts.h"
#include "writer/pem.h"

namespace pemfields::check {

// Why an object cannot be used: its kind, its block, and how.
struct Problem {
  enum class Kind {
    kNone,
    kDamaged,       // the block itself: `fault` says how
    kUndecodable,   // a certificate or request block the decoder refuses: `decoder` says why
    kBeginTooLong,  // a BEGIN line too long to be read whole: where its block starts is not known
  } kind = Kind::kNone;
  int block = 0;      // counting every BEGIN line from 1; 0 for DER
  std::string label;  // the block's label; empty for DER
  writer::BlockFault fault = writer::BlockFault::kNone;
  std::string end_label;                                // kOtherEnd: the label its END line names
  std::string decoder;                                  // kUndecodable: the decoder's own account
  writer::OtherDer other = writer::OtherDer::kUnknown;  // kUndecodable DER: what it is instead
};

// An input stream over bytes held elsewhere, which it does not copy.
class BytesStream : public std::istream {
 public:
  explicit BytesStream(std::string_view bytes) : std::istream(nullptr), buffer_(bytes) { rdbuf(&buffer_); }

 private:
  struct Buffer : std::streambuf {
    explicit Buffer(std::string_view bytes) {
      // Only read from: the get area never writes.
      char* start = const_cast<char*>(bytes.data());
      setg(start, start, start + bytes.size());
    }
  } buffer_;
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

// The farthest a file's first certificate or request block may end for
// checking or mending: what lies before it is held whole.
inline constexpr uint64_t kFarthestBlockEnd = uint64_t{64} << 20;

// How many of a file's first bytes Check and Mended need: through the end
// of its first certificate or request block, and at least as many as the
// plug-in reads (kHeadBytes; the whole file when shorter).
struct Window {
  enum class Outcome {
    kFits,        // `size` bytes: read them from the file's start
    kTooFar,      // the first such block ends past kFarthestBlockEnd
    kReadFailed,  // reading failed before the answer was known
  } outcome = Outcome::kFits;
  uint64_t size = 0;
};

// The window of the input `in`, read from its current place as a stream,
// one block held at a time.
Window NeededBytes(std::istream& in);

}  // namespace pemfields::check

#endif  // PEMFIELDS_CHECK_OBJECTS_H_
