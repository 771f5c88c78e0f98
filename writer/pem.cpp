// PEM blocks read line by line from a stream, DER told apart by its first byte, and base64 both ways.
#include "writer/pem.h"

#include <array>

#include "dump/pem_format.h"
#include "text/lines.h"
#include "text/text.h"
#include "writer/der.h"

namespace pemfields::writer {

namespace {

using dump::pem::kBeginMarker;
using dump::pem::kDashes;
using dump::pem::kEndMarker;
// Outside a block only a line's start matters.
constexpr size_t kOutsideKeep = 256;

using text::StartsWith;

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "-----BEGIN CERTIFICATE-----" gives "CERTIFICATE"; nullopt for any other line.
std::optional<std::string> LabelOf(std::string_view line, std::string_view marker) {
  line = TrimEnd(line);
  if (!StartsWith(line, marker) || line.size() < marker.size() + kDashes.size()) return std::nullopt;
  if (line.substr(line.size() - kDashes.size()) != kDashes) return std::nullopt;
  return std::string(line.substr(marker.size(), line.size() - marker.size() - kDashes.size()));
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> DecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

}  // namespace

int BlockReader::Peek() { return in_.peek(); }

bool BlockReader::ReadLine(std::string& line, size_t keep, std::string& end) {
  line.clear();
  end.clear();
  std::streambuf* buffer = in_.rdbuf();
  using Traits = std::char_traits<char>;
  int c = buffer->sbumpc();
  if (c == Traits::eof()) return false;
  for (; c != Traits::eof(); c = buffer->sbumpc()) {
    const char byte = Traits::to_char_type(c);
    if (text::StartsBreak(byte)) {
      end = byte;
      const int next = buffer->sgetc();
      if (next != Traits::eof() && text::ContinuesBreak(byte, Traits::to_char_type(next))) {
        end += Traits::to_char_type(buffer->sbumpc());
      }
      break;
    }
    if (line.size() < keep) line += byte;
  }
  // A byte order mark belongs to no line: the first one's text starts after it.
  if (first_line_) line.erase(0, line.size() - dump::pem::WithoutByteOrderMark(line).size());
  first_line_ = false;
  return true;
}

bool BlockReader::Next(Block& block) {
  block = Block{};
  if (!started_) {
    started_ = true;
    // A DER certificate or request is a SEQUENCE: its first byte is 0x30.
    // A text file does not start so unless it starts with the digit 0,
    // which no PEM file or listing does.
    der_ = Peek() == 0x30;
    if (der_) {
      ReadDer(block);
      return true;
    }
  }
  if (der_ || !FindBegin(block)) return false;
  std::string body;
  if (ReadBody(block, body)) DecodeBody(body, block);
  return true;
}

void BlockReader::ReadDer(Block& block) {
  std::string bytes;
  std::array<char, kStreamChunk> chunk;
  while (in_ && bytes.size() <= kMaxBlockBytes) {
    in_.read(chunk.data(), chunk.size());
    bytes.append(chunk.data(), static_cast<size_t>(in_.gcount()));
  }
  block.number = ++count_;
  block.is_der = true;
  if (bytes.size() > kMaxBlockBytes) {
    block.fault = BlockFault::kTooLarge;
    return;
  }
  const size_t length = DerElementLength(bytes);
  if (length == 0) {
    block.fault = BlockFault::kDerLength;
    return;
  }
  der_trailing_ = bytes.size() - length;
  bytes.resize(length);
  block.der = std::move(bytes);
}

bool BlockReader::FindBegin(Block& block) {
  std::optional<std::string> label;
  if (pending_begin_) {
    // The last block ended at this BEGIN line.
    label = std::move(pending_begin_);
    block.raw = std::move(pending_raw_);
    pending_begin_.reset();
  } else {
    std::string line, end;
    while (!label) {
      if (!ReadLine(line, kOutsideKeep, end)) return false;
      label = LabelOf(line, kBeginMarker);
    }
    block.raw = line + end;
  }
  block.number = ++count_;
  block.label = std::move(*label);
  return true;
}

bool BlockReader::ReadBody(Block& block, std::string& body) {
  std::string line, end;
  bool headers = false;
  for (;;) {
    if (!ReadLine(line, kMaxBlockBytes + 1, end)) {
      if (block.fault == BlockFault::kNone) block.fault = BlockFault::kNoEnd;
      return false;
    }
    if (const auto begin = LabelOf(line, kBeginMarker)) {
      // The line opens the next block; this one has no END.
      pending_begin_ = *begin;
      pending_raw_ = line + end;
      if (block.fault == BlockFault::kNone) block.fault = BlockFault::kNoEndBeforeBegin;
      return false;
    }
    // A block that cannot be used is not kept, so its size costs nothing.
    if (block.fault == BlockFault::kNone) {
      block.raw += line;
      block.raw += end;
    }
    if (const auto last = LabelOf(line, kEndMarker)) {
      if (block.fault == BlockFault::kNone && *last != block.label) {
        block.fault = BlockFault::kOtherEnd;
        block.end_label = *last;
      }
      return block.fault == BlockFault::kNone;
    }
    if (block.raw.size() > kMaxBlockBytes) {
      block.fault = BlockFault::kTooLarge;
      body.clear();
      block.raw.clear();
    }
    if (block.fault != BlockFault::kNone) continue;
    if (line.find(':') != std::string::npos) {
      headers = true;  // "Proc-Type: ..." and the like, before the data
      continue;
    }
    if (headers && TrimEnd(line).empty()) continue;
    body += line;
  }
}

void BlockReader::DecodeBody(std::string_view body, Block& block) {
  auto der = Base64Decode(body);
  if (!der) {
    block.fault = BlockFault::kNotBase64;
  } else if (der->empty()) {
    block.fault = BlockFault::kEmpty;
  } else {
    block.der = std::move(*der);
  }
}

std::optional<ObjectKind> KindOfLabel(std::string_view label) {
  using namespace dump::pem;
  if (label == kCertificateLabel || label == kOldCertificateLabel) return ObjectKind::kCertificate;
  if (label == kTrustedCertificateLabel) return ObjectKind::kTrustedCertificate;
  if (label == kRequestLabel || label == kNewRequestLabel) return ObjectKind::kRequest;
  return std::nullopt;
}

size_t DerElementLength(std::string_view der) {
  const std::optional<der::Extent> element = der::ElementAt(der);
  return element ? element->header + element->length : 0;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    const uint32_t v = at(i) << 16 | (i + 1 < bytes.size() ? at(i + 1) << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  static constexpr std::array<int8_t, 256> kTable = DecodeTable();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;  // sextets in `bits`
  int padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int8_t value = kTable[static_cast<unsigned char>(c)];
    if (value < 0 || padding > 0) return std::nullopt;  // no data after padding
    bits = bits << 6 | static_cast<uint32_t>(value);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // What the padding leaves: two sextets make one byte, three make two.
  if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) return std::nullopt;
  if (count == 2) out += static_cast<char>(bits >> 4);
  if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  }
  return out;
}

}  // namespace pemfields::writer
