// The pure part's rules over bytes made here: which bytes of a file it needs, what it says of them, and the exact
// bytes a mend plans.
#include "check/check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/mend.h"
#include "check/objects.h"
#include "dump/fields.h"
#include "dump/listing.h"
#include "tests/check/mend_rows.h"
#include "tests/support/support.h"

namespace pemfields::testing {
namespace {

using State = check::Verdict::State;
using Outcome = check::Mend::Outcome;

const std::string kExamples = PEMFIELDS_EXAMPLES;

std::string HeadOf(const std::string& listing) { return listing.substr(0, listing.find("-----BEGIN")); }

// Every LF as `line_break`.
std::string Breaks(const std::string& text, const std::string& line_break) {
  std::string out;
  for (const char c : text) out += c == '\n' ? line_break : std::string(1, c);
  return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from);
  return text.replace(at, from.size(), to);
}

// --- Checking ---------------------------------------------------------------------

TEST(Check, States) {
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  const std::string block = BlockOf(compat);
  const std::string lines = check::Mended(block).plan.head;

  // No listing at all: every field fails for one reason, given once.
  check::Verdict verdict = check::Check(block);
  EXPECT_EQ(verdict.state, State::kFailsAlike);
  EXPECT_EQ(verdict.failure.kind, check::Failure::Kind::kNoListing);
  EXPECT_EQ(verdict.differences.size(), static_cast<size_t>(dump::kFieldCount));

  // A certificate tool's listing: some fields differ, not all.
  verdict = check::Check(compat);
  EXPECT_EQ(verdict.state, State::kWrong);
  EXPECT_FALSE(verdict.differences.empty());
  EXPECT_LT(verdict.differences.size(), static_cast<size_t>(dump::kFieldCount));
  EXPECT_EQ(verdict.failure.kind, check::Failure::Kind::kNone);

  EXPECT_EQ(check::Check(lines + block).state, State::kRight);
  EXPECT_EQ(check::Check("no block here\n").state, State::kNoBlock);
  verdict = check::Check("-----BEGIN CERTIFICATE-----\nMA!CAQU=\n-----END CERTIFICATE-----\n" + block);
  EXPECT_EQ(verdict.state, State::kFailed);
  EXPECT_EQ(verdict.problem.kind, check::Problem::Kind::kDamaged);
  EXPECT_EQ(verdict.problem.fault, writer::BlockFault::kNotBase64);
  EXPECT_EQ(verdict.problem.block, 1);
}

// Each file of the table alone: bytes in, a verdict and a plan out; a plan
// carried out reads right and plans nothing more.
TEST(CheckAndMend, PureRows) {
  TempDir dir;
  for (const MendRow& row : MendRows(dir)) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(check::Check(row.bytes).state, row.check);
    const check::Mend mend = check::Mended(row.bytes);
    ASSERT_EQ(mend.outcome, row.mend);
    if (row.mend == Outcome::kDamaged) {
      EXPECT_EQ(mend.problem.kind, check::Problem::Kind::kDamaged);
      EXPECT_EQ(mend.problem.block, 1);
    }
    if (row.mend != Outcome::kMend) continue;
    const std::string after = mend.plan.head + row.bytes.substr(static_cast<size_t>(mend.plan.keep_from));
    EXPECT_EQ(check::Check(after).state, State::kRight);
    EXPECT_EQ(BlockOf(after), row.kept);
    EXPECT_EQ(check::Mended(after).outcome, Outcome::kAlreadyRight);
  }
}

// --- The bytes needed ----------------------------------------------------------------

check::Window WindowOf(std::string_view bytes) {
  check::BytesStream in(bytes);
  return check::NeededBytes(in);
}

TEST(NeededBytes, ThroughTheFirstCertificateAndAtLeastWhatThePluginReads) {
  const std::string block = BlockOf(ReadAll(kExamples + "/rsa-2048-compat.pem"));
  const std::string key = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const uint64_t least = dump::Listing::kMaxBytes + 1;
  const std::string far(2 << 20, '\n');
  const struct {
    const char* what;
    std::string bytes;
    uint64_t size;
  } rows[] = {
      {"a small file", "text\n" + block, least},
      {"no block", "text\n", least},
      {"a block past the plug-in's bytes", far + block + "after\n", far.size() + block.size()},
      {"a key first", far + key + block, far.size() + key.size() + block.size()},
      {"a damaged block first: through its end", far + "-----BEGIN CERTIFICATE-----\n!\n", far.size() + 30},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const check::Window window = WindowOf(row.bytes);
    EXPECT_EQ(window.outcome, check::Window::Outcome::kFits);
    EXPECT_EQ(window.size, row.size);
  }
}

TEST(NeededBytes, AFirstBlockEndingPastTheLimitIsAnOutcome) {
  const std::string block = BlockOf(ReadAll(kExamples + "/rsa-2048-compat.pem"));
  // Ending exactly at the limit, then one byte later.
  const std::string file = std::string(check::kFarthestBlockEnd - block.size() + 1, '\n') + block;
  const std::string_view last = file;
  check::Window window = WindowOf(last.substr(1));
  EXPECT_EQ(window.outcome, check::Window::Outcome::kFits);
  EXPECT_EQ(window.size, check::kFarthestBlockEnd);
  window = WindowOf(file);
  EXPECT_EQ(window.outcome, check::Window::Outcome::kTooFar);
}

// A source that fails part way, as a disk can.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string bytes) : bytes_(std::move(bytes)) {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("read error"); }

 private:
  std::string bytes_;
};

TEST(NeededBytes, AReadErrorIsNoAnswer) {
  FailingBuffer buffer("text\n-----BEGIN CERTIFICATE-----\nMAMC");
  std::istream in(&buffer);
  EXPECT_EQ(check::NeededBytes(in).outcome, check::Window::Outcome::kReadFailed);
}

// A source that hands over its bytes in pieces of the sizes given, each
// piece ready at once (as a pipe holds what was written), cycling.
class PieceBuffer : public std::streambuf {
 public:
  PieceBuffer(std::string bytes, std::vector<size_t> pieces) : bytes_(std::move(bytes)), pieces_(std::move(pieces)) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (at_ >= bytes_.size()) return traits_type::eof();
    const size_t size = std::min(pieces_[next_++ % pieces_.size()], bytes_.size() - at_);
    setg(bytes_.data() + at_, bytes_.data() + at_, bytes_.data() + at_ + size);
    at_ += size;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string bytes_;
  std::vector<size_t> pieces_;
  size_t at_ = 0;
  size_t next_ = 0;
};

// Where each block lies, whatever pieces the input comes in: more than the
// reader's own chunk at once (a memory stream, a full pipe), or odd sizes.
TEST(Objects, PlacesBlocksWhateverPiecesTheInputComesIn) {
  const std::string first = BlockOf(ReadAll(kExamples + "/rsa-2048-compat.pem"));
  const std::string second = BlockOf(ReadAll(kExamples + "/two-line-serial.pem"));
  const std::string before(200000, '\n');
  const std::string between = "between\n" + std::string(70000, 'x') + "\n";
  const std::string input = before + first + between + second + "after\n";
  const std::vector<std::vector<size_t>> pieces = {{input.size()}, {65535}, {65536}, {65537}, {1, 7, 65536, 3, 131072}};
  for (const std::vector<size_t>& sizes : pieces) {
    SCOPED_TRACE(sizes.front());
    PieceBuffer buffer(input, sizes);
    std::istream in(&buffer);
    check::Objects objects(in);
    check::Object object;
    ASSERT_TRUE(objects.Next(object));
    EXPECT_EQ(object.begin, before.size());
    EXPECT_EQ(object.end, before.size() + first.size());
    EXPECT_EQ(objects.first_block(), before.size());
    ASSERT_TRUE(objects.Next(object));
    EXPECT_EQ(object.begin, before.size() + first.size() + between.size());
    EXPECT_EQ(object.end, input.size() - 6);
    EXPECT_FALSE(objects.Next(object));
    EXPECT_FALSE(objects.read_failed());
  }
  // A memory stream: everything it holds is ready at once.
  std::istringstream in(std::string(2 << 20, '\n') + input);
  EXPECT_EQ(check::NeededBytes(in).size, (2 << 20) + before.size() + first.size());
}

// --- The mend plan -------------------------------------------------------------------

// The text before a certificate's block, and what of it a mend keeps after
// the new lines: only a listing of this very certificate goes.
TEST(Mend, OnlyAListingOfThisCertificateGoes) {
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  const std::string block = BlockOf(compat);
  const std::string tool = HeadOf(compat);
  const std::string other = HeadOf(ReadAll(kExamples + "/two-line-serial.pem"));
  const std::string serial = "4d:2a:7c:19:e0:5b:36:f1:8a:0c:9d:4e:72:b1:f3:60:8a:5c:2e:17";
  const std::string short_listing = "Certificate:\n    Data:\n        Serial Number:\n            " + serial +
                                    "\n        Validity\n            Not Before: Mar  1 00:00:00 2025 GMT\n"
                                    "            Not After : Apr  1 23:59:59 2026 GMT\n";
  const std::string note = "Certificate:\n    owner: Alice Example\n    PIN: 1234\n\n";
  const std::string plain = "issued for the web team\n";
  const struct {
    const char* what;
    std::string before;
    std::string kept;
  } rows[] = {
      {"nothing", "", ""},
      {"a certificate tool's listing", tool, ""},
      {"a short listing", short_listing, ""},
      {"serial bytes ending in a colon, as older tools print them", Replaced(short_listing, serial, serial + ":"), ""},
      {"two listings of it, a blank line between", short_listing + "\n" + tool, ""},
      {"a listing with no Not After line",
       Replaced(short_listing, "            Not After : Apr  1 23:59:59 2026 GMT\n", ""),
       Replaced(short_listing, "            Not After : Apr  1 23:59:59 2026 GMT\n", "")},
      {"a listing with another date", Replaced(short_listing, "2026", "2027"), Replaced(short_listing, "2026", "2027")},
      {"another serial number", Replaced(short_listing, "2e:17", "2e:18"), Replaced(short_listing, "2e:17", "2e:18")},
      {"another certificate's listing", other, other},
      {"a note of one line", "Certificate:\n", "Certificate:\n"},
      {"a note of many lines", note, note},
      {"a listing, then a note", tool + "renewed in May\n", "renewed in May\n"},
      {"a listing whose signature has parameters",
       Replaced(tool, "    Signature Value:\n", "        Hash Algorithm: sha256\n    Signature Value:\n"), ""},
      {"a listing, then an indented note", tool + "    Note: key PIN 4242, ask bob\n",
       "    Note: key PIN 4242, ask bob\n"},
      {"a listing, then a note as deep as its signature's bytes", tool + "        ask bob\n", "        ask bob\n"},
      {"a short listing, then an indented note", short_listing + "    Note: key PIN 4242\n",
       "    Note: key PIN 4242\n"},
      {"a short listing, then a note less indented", short_listing + "  key PIN 4242\n", "  key PIN 4242\n"},
      {"a note, then a listing", plain + short_listing, plain},
      {"a note, a listing, a note", note + short_listing + plain + other, note + plain + other},
      {"an indented line before any heading", "    Serial Number:\n" + short_listing, "    Serial Number:\n"},
  };
  const struct {
    const char* what;
    std::string mark;
    std::string line_break;
  } shapes[] = {{"LF", "", "\n"}, {"CR LF", "", "\r\n"}, {"CR", "", "\r"}, {"byte order mark", "\xEF\xBB\xBF", "\n"}};
  for (const auto& shape : shapes) {
    const std::string lines = check::Mended(Breaks(block, shape.line_break)).plan.head;
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(shape.what) + ": " + row.what);
      const std::string before = shape.mark + Breaks(row.before, shape.line_break);
      const std::string file = before + Breaks(block, shape.line_break) + "after\n";
      const check::Mend mend = check::Mended(file);
      ASSERT_EQ(mend.outcome, Outcome::kMend);
      EXPECT_EQ(mend.plan.keep_from, before.size());
      EXPECT_EQ(mend.plan.head, shape.mark + lines + Breaks(row.kept, shape.line_break));
    }
  }
}

TEST(Mend, RequestsAndFilesMendedAlready) {
  const std::string request = ReadAll(kExamples + "/request.pem");
  const std::string block = BlockOf(request);
  const std::string tool = HeadOf(request);
  const std::string lines = check::Mended(block).plan.head;
  const struct {
    const char* what;
    std::string before;
    std::string kept;
  } rows[] = {
      {"a certificate tool's listing", tool, ""},
      {"a note", "Certificate Request:\n    for: Bob\n", "Certificate Request:\n    for: Bob\n"},
      {"another subject", Replaced(tool, "CN=GG", "CN=XX"), Replaced(tool, "CN=GG", "CN=XX")},
      {"another key", Replaced(tool, "Public Key Algorithm: rsaEncryption", "Public Key Algorithm: id-ecPublicKey"),
       Replaced(tool, "Public Key Algorithm: rsaEncryption", "Public Key Algorithm: id-ecPublicKey")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const check::Mend mend = check::Mended(row.before + block);
    ASSERT_EQ(mend.outcome, Outcome::kMend);
    EXPECT_EQ(mend.plan.head, lines + row.kept);
  }
  // The writer's own lines first: mended already, whatever follows them.
  for (const std::string& head : {lines, lines + "a note\n", lines + tool}) {
    const check::Mend mend = check::Mended(head + block);
    EXPECT_EQ(mend.outcome, Outcome::kAlreadyRight);
    EXPECT_EQ(mend.plan.head, head);
  }
}

}  // namespace
}  // namespace pemfields::testing
