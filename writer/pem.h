// Finding the certificates and requests in an input: PEM blocks read as a stream, or one DER object.
#ifndef PEMFIELDS_WRITER_PEM_H_
#define PEMFIELDS_WRITER_PEM_H_

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "writer/facts.h"

namespace pemfields::writer {

// The most bytes one block may hold: far beyond any certificate, small
// enough that memory stays bounded whatever the input.
inline constexpr size_t kMaxBlockBytes = size_t{16} << 20;

// How many bytes a read of an input's stream asks for at a time.
inline constexpr size_t kStreamChunk = size_t{64} << 10;

// Why a block cannot be used.
enum class BlockFault {
  kNone,
  kNoEnd,             // the input ends inside it
  kNoEndBeforeBegin,  // the next BEGIN line comes before its END
  kOtherEnd,          // its END line names another label: Block::end_label
  kNotBase64,         // its data is not base64
  kEmpty,             // no data
  kTooLarge,          // more than kMaxBlockBytes
  kDerLength,         // DER whose length does not fit the input
};

// One PEM block, or the DER object an input is.
struct Block {
  int number = 0;       // 1 for the input's first block, counting every BEGIN line
  std::string label;    // "CERTIFICATE"; empty for DER (and for a BEGIN line that names none)
  bool is_der = false;  // the input's one DER object, of no stated kind
  std::string der;      // the decoded bytes
  // The block's text from its BEGIN line through its END line and that
  // line's break, exactly as read (empty for DER).
  std::string raw;
  // Why the block cannot be used; kNone when it can.
  BlockFault fault = BlockFault::kNone;
  // kOtherEnd: the label its END line names.
  std::string end_label;
};

// Reads an input block by block, holding one block at a time. An input
// whose first byte starts a DER sequence is one DER object; any other input
// is text, in which each line that starts with "-----BEGIN " opens a block
// (the first line may have a UTF-8 byte order mark before it, which belongs
// to no block). CR, LF and CR LF each end a line.
class BlockReader {
 public:
  explicit BlockReader(std::istream& in) : in_(in) {}
  // The next block; false at the end of the input.
  bool Next(Block& block);
  // The input was DER.
  bool is_der() const { return der_; }
  // Bytes after a DER object, which belong to no block.
  size_t der_trailing() const { return der_trailing_; }

 private:
  // The next line, at most `keep` of its bytes in `line`, its break ("\n",
  // "\r\n", "\r", or none at the end) in `end`. False at the end.
  bool ReadLine(std::string& line, size_t keep, std::string& end);
  int Peek();
  // Next's steps: the one DER object; the next BEGIN line, which starts
  // `block`; its lines through END, the data in `body` (false when the
  // block cannot be used); the data decoded.
  void ReadDer(Block& block);
  bool FindBegin(Block& block);
  bool ReadBody(Block& block, std::string& body);
  static void DecodeBody(std::string_view body, Block& block);

  std::istream& in_;
  bool started_ = false;
  bool first_line_ = true;
  bool der_ = false;
  size_t der_trailing_ = 0;
  int count_ = 0;
  // A BEGIN line that ended the block before it, and starts the next.
  std::optional<std::string> pending_begin_;
  std::string pending_raw_;
};

// The kind of object a block's label names; nullopt for keys, parameters
// and every other label.
std::optional<ObjectKind> KindOfLabel(std::string_view label);

// The length of the DER element that starts `der` (header and contents), or
// 0 when its header is not a well-formed definite length within `der`.
size_t DerElementLength(std::string_view der);

// Base64 without line breaks.
std::string Base64Encode(std::string_view bytes);
// Base64 text to bytes, white space skipped; nullopt for anything else.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_PEM_H_
