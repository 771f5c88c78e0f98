// Planning a mend: the listing lines a file's first certificate or request gives, and which old bytes follow them.
#include "check/mend.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "writer/form.h"

namespace pemfields::check {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The length of the line break at `at`, 0 when none starts there.
size_t BreakAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  return text[at] == '\n' ? 1 : 0;
}

// The file's own line break: its first one; LF when it has none.
std::string_view LineBreak(std::string_view text) {
  const size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return "\n";
  return text.substr(at, BreakAt(text, at));
}

// Where each line of `text` starts, and its text without the break.
std::vector<std::pair<size_t, std::string_view>> Lines(std::string_view text) {
  std::vector<std::pair<size_t, std::string_view>> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(at, text.substr(at, end - at));
    at = end + BreakAt(text, end);
  }
  return lines;
}

// Where a listing of a certificate or request ends `before` (the text ahead
// of the first block): its heading line, then only indented or empty lines
// up to the block. before.size() when there is none.
size_t ListingStart(std::string_view before) {
  const auto lines = Lines(before);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].second != "Certificate:" && lines[i].second != "Certificate Request:") continue;
    bool indented = true;
    for (size_t j = i + 1; j < lines.size() && indented; ++j) {
      const std::string_view line = lines[j].second;
      indented = line.empty() || line[0] == ' ' || line[0] == '\t';
    }
    if (indented) return lines[i].first;
  }
  return before.size();
}

// The new head: the listing `lines` (LF-ended) in the file's own line
// breaks, after a byte order mark if the file starts with one, then the text
// of `before` that is not a listing.
std::string NewHead(std::string_view file, std::string_view before, const std::string& lines) {
  const size_t mark = file.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  const std::string_view line_break = LineBreak(file.substr(mark));
  std::string head(file.substr(0, mark));
  for (const char c : lines) {
    if (c == '\n') {
      head += line_break;
    } else {
      head += c;
    }
  }
  // Mended already: whatever follows its own lines is the file's to keep.
  if (before.substr(0, head.size()) == head) return std::string(before);
  before.remove_prefix(std::min(mark, before.size()));
  head += before.substr(0, ListingStart(before));
  return head;
}

}  // namespace

Mend Mended(std::string_view head) {
  Mend mend;
  std::istringstream in{std::string(head)};
  Objects objects(in);
  Object object;
  while (objects.Next(object)) {
    if (objects.der()) {
      mend.outcome = Mend::Outcome::kDer;
      return mend;
    }
    if (!object.facts) {
      mend.outcome = Mend::Outcome::kDamaged;
      mend.problem = object.problem;
      return mend;
    }
    // The object is whole, so the first block (this or one before it) has a place.
    mend.plan.keep_from = objects.first_block().value_or(object.begin);
    if (head.substr(static_cast<size_t>(mend.plan.keep_from), 11) != "-----BEGIN ") {
      // A BEGIN line too long to be read whole: its start is not known.
      mend.outcome = Mend::Outcome::kDamaged;
      mend.problem = {Problem::Kind::kDamaged, object.block, object.label, "its BEGIN line is too long"};
      return mend;
    }
    const std::string_view kept = head.substr(0, static_cast<size_t>(mend.plan.keep_from));
    mend.plan.head = NewHead(head, kept, writer::FormLines(*object.facts));
    mend.outcome = kept == mend.plan.head ? Mend::Outcome::kAlreadyRight : Mend::Outcome::kMend;
    return mend;
  }
  if (objects.der()) mend.outcome = Mend::Outcome::kDer;
  return mend;
}

}  // namespace pemfields::check
