// One loop over an input's blocks for every mode: decoding each, numbering problems, noting offsets.
#include "check/objects.h"

#include <algorithm>
#include <vector>

#include "check/read.h"
#include "writer/decode.h"
#include "writer/pem.h"

namespace pemfields::check {

namespace {

// Passes an input's bytes through, counting those taken, so a block's place
// in the input is known without seeking (a pipe cannot seek).
class CountingBuffer : public std::streambuf {
 public:
  explicit CountingBuffer(std::streambuf* source) : source_(source) {}
  // Bytes handed on so far.
  uint64_t taken() const { return fetched_ - static_cast<uint64_t>(egptr() - gptr()); }
  // The source threw: its bytes end there, and reading failed.
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (failed_) return traits_type::eof();
    // The block reader calls the buffer directly, so nothing else would
    // turn a source's exception into a failed read.
    try {
      return Fill();
    } catch (...) {
      failed_ = true;
      return traits_type::eof();
    }
  }

 private:
  int_type Fill() {
    // One byte, waiting for it if need be, then only what the source holds
    // already: a slow pipe's blocks are read as they come.
    const int_type first = source_->sbumpc();
    if (traits_type::eq_int_type(first, traits_type::eof())) return traits_type::eof();
    buffer_[0] = traits_type::to_char_type(first);
    std::streamsize got = 1;
    const std::streamsize ready = source_->in_avail();
    if (ready > 0) {
      got += source_->sgetn(buffer_.data() + 1, std::min(ready, static_cast<std::streamsize>(buffer_.size()) - 1));
    }
    fetched_ += static_cast<uint64_t>(got);
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
  }

  std::streambuf* source_;
  uint64_t fetched_ = 0;
  bool failed_ = false;
  // On the heap at its exact size, so that a sanitizer sees any byte past it.
  std::vector<char> buffer_ = std::vector<char>(writer::kStreamChunk);
};

}  // namespace

struct Objects::State {
  explicit State(std::istream& in) : source(in), buffer(in.rdbuf()), stream(&buffer), reader(stream) {}
  std::istream& source;
  CountingBuffer buffer;
  std::istream stream;
  writer::BlockReader reader;
};

Objects::Objects(std::istream& in) : state_(std::make_unique<State>(in)) {}
Objects::~Objects() = default;

bool Objects::Next(Object& object) {
  writer::Block block;
  while (state_->reader.Next(block)) {
    const bool der = state_->reader.is_der();
    const bool whole = block.fault == writer::BlockFault::kNone;
    object = Object{};
    object.block = der ? 0 : block.number;
    object.label = block.label;
    if (!der) {
      object.end = state_->buffer.taken();
      // A whole block is its raw text, ending where reading stopped.
      if (whole) object.begin = object.end - block.raw.size();
      if (whole && !first_block_) first_block_ = object.begin;
    }
    writer::Decoded decoded = writer::DecodeBlock(block);
    using Outcome = writer::Decoded::Outcome;
    if (decoded.outcome == Outcome::kOtherKind) continue;  // a key or another kind: no object
    object.facts = std::move(decoded.facts);
    if (decoded.outcome == Outcome::kFacts) return true;
    object.problem.kind = decoded.outcome == Outcome::kDamaged ? Problem::Kind::kDamaged : Problem::Kind::kUndecodable;
    object.problem.block = object.block;
    object.problem.label = object.label;
    object.problem.fault = block.fault;
    object.problem.end_label = block.end_label;
    object.problem.decoder = std::move(decoded.account);
    object.problem.other = decoded.other;
    return true;
  }
  return false;
}

Window NeededBytes(std::istream& in) {
  Window window;
  window.size = kHeadBytes;
  Objects objects(in);
  Object first;
  if (objects.Next(first) && first.end > window.size) window.size = first.end;
  if (objects.read_failed()) {
    window.outcome = Window::Outcome::kReadFailed;
  } else if (window.size > kFarthestBlockEnd) {
    window.outcome = Window::Outcome::kTooFar;
  }
  return window;
}

bool Objects::der() const { return state_->reader.is_der(); }

uint64_t Objects::der_trailing() const { return state_->reader.der_trailing(); }

bool Objects::read_failed() const { return state_->buffer.failed() || state_->stream.bad() || state_->source.bad(); }

}  // namespace pemfields::check
