// Planning a mend: the listing lines a file's first certificate or request gives, and which old bytes follow them.
#include "check/mend.h"

#include <algorithm>
#include <vector>

#include "dump/layout.h"
#include "dump/pem_format.h"
#include "text/lines.h"
#include "text/text.h"
#include "writer/form.h"

namespace pemfields::check {

namespace {

using text::Lines;
using text::StartsWith;

// The file's own line break: its first one; LF when it has none.
std::string_view LineBreak(std::string_view text) {
  Lines lines(text);
  size_t start = 0;
  std::string_view first;
  if (!lines.Next(start, first) || lines.at() == first.size()) return "\n";
  return text.substr(first.size(), lines.at() - first.size());
}

// A line without the blanks around it, and without a last colon, which
// certificate tools of different ages print after a serial number's bytes or not.
constexpr std::string_view Trimmed(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
  if (line.back() == ':') line.remove_suffix(1);
  return line;
}

// A listing line's key, as a trimmed line starts: the prefix without its
// blanks ("Serial Number:").
constexpr std::string_view Key(std::string_view prefix) {
  prefix.remove_prefix(prefix.find_first_not_of(' '));
  return prefix.substr(0, prefix.find_last_not_of(' ') + 1);
}

// Where a listing ends, line by line. Certificate tools print only "Data:"
// and the signature's lines at a listing's first depth, and only bytes
// after "Signature Value:", so a line indented otherwise (a note a user
// added after the listing) is not the listing's.
class ListingEnd {
 public:
  // Whether `line`, after the heading and the lines before it, is still the listing's.
  bool Holds(std::string_view line) {
    if (line.empty()) return true;
    const size_t depth = std::min(line.find_first_not_of(" \t"), line.size());
    if (depth == 0) return false;
    const std::string_view text = line.substr(depth);
    if (first_depth_ == 0) first_depth_ = depth;
    if (depth < first_depth_) return false;
    if (depth == first_depth_) {
      signature_bytes_ = StartsWith(text, "Signature Value:");
      return text == "Data:" || signature_bytes_ || StartsWith(text, "Signature Algorithm:");
    }
    return !signature_bytes_ || text.find_first_not_of("0123456789abcdefABCDEF: \t") == std::string_view::npos;
  }

 private:
  size_t first_depth_ = 0;
  bool signature_bytes_ = false;
};

// What shows that a listing is of this object and no other, as every
// certificate tool prints it: a certificate's serial number and validity
// lines; a request's algorithm lines and each value of its subject.
struct Marks {
  std::vector<std::string> lines;    // each a whole line, trimmed
  std::vector<std::string> subject;  // each within a "Subject:" line
};

Marks MarksOf(const writer::Facts& facts, const std::string& formed) {
  Marks marks;
  const bool request = facts.kind == writer::ObjectKind::kRequest;
  Lines lines(formed);
  size_t start = 0;
  std::string_view line;
  bool serial_bytes_next = false;
  while (lines.Next(start, line)) {
    const std::string_view text = Trimmed(line);
    using namespace dump::layout;
    const bool wanted =
        request ? StartsWith(text, Key(kSignatureAlgorithmPrefix)) || StartsWith(text, Key(kAlgorithmPrefix))
                : serial_bytes_next || StartsWith(text, Key(kSerialPrefix)) || StartsWith(text, Key(kFromPrefix)) ||
                      StartsWith(text, Key(kToPrefix));
    if (wanted) marks.lines.emplace_back(text);
    // A serial number too long for one line has its bytes on the next.
    serial_bytes_next =
        !request && (text == Trimmed(writer::SerialHeading(false)) || text == Trimmed(writer::SerialHeading(true)));
  }
  if (request) {
    for (const writer::Attribute& attribute : facts.subject) {
      std::string value = writer::ValueText(attribute);
      if (!value.empty()) marks.subject.push_back(std::move(value));
    }
  }
  return marks;
}

// A listing's lines hold every mark.
class MarkSearch {
 public:
  explicit MarkSearch(const Marks& marks)
      : marks_(marks), lines_(marks.lines.size(), false), subject_(marks.subject.size(), false) {}
  void Look(std::string_view line) {
    const std::string_view text = Trimmed(line);
    for (size_t i = 0; i < lines_.size(); ++i) lines_[i] = lines_[i] || text == marks_.lines[i];
    if (!StartsWith(text, Key(dump::layout::kSubjectPrefix))) return;
    for (size_t i = 0; i < subject_.size(); ++i) {
      subject_[i] = subject_[i] || text.find(marks_.subject[i]) != std::string_view::npos;
    }
  }
  bool All() const {
    const auto yes = [](bool found) { return found; };
    return std::all_of(lines_.begin(), lines_.end(), yes) && std::all_of(subject_.begin(), subject_.end(), yes);
  }

 private:
  const Marks& marks_;
  std::vector<bool> lines_;
  std::vector<bool> subject_;
};

// Appends to `kept` the text ahead of the first block without the listings
// of this object: a listing is a "Certificate:" or "Certificate Request:"
// line and the lines ListingEnd holds after it, and it goes only when it
// holds every mark. Everything else stays, in order.
void AppendWithoutItsListings(std::string_view before, const Marks& marks, std::string& kept) {
  Lines lines(before);
  size_t start = 0;
  std::string_view line;
  bool more = lines.Next(start, line);
  while (more) {
    if (line != dump::layout::kCertificateHeading && line != dump::layout::kRequestHeading) {
      kept.append(before.substr(start, lines.at() - start));
      more = lines.Next(start, line);
      continue;
    }
    const size_t listing = start;
    MarkSearch search(marks);
    ListingEnd listing_end;
    size_t end = lines.at();
    while ((more = lines.Next(start, line)) && listing_end.Holds(line)) {
      search.Look(line);
      end = lines.at();
    }
    if (!search.All()) kept.append(before.substr(listing, end - listing));
  }
}

// The new head: the listing `lines` (LF-ended) in the file's own line
// breaks, after a byte order mark if the file starts with one, then the text
// of `before` that is not a listing of this object.
std::string NewHead(std::string_view file, std::string_view before, const writer::Facts& facts) {
  const std::string lines = writer::FormLines(facts);
  const size_t mark = file.size() - dump::pem::WithoutByteOrderMark(file).size();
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
  // At most all of it stays: room made once, not by doubling.
  head.reserve(head.size() + before.size());
  AppendWithoutItsListings(before, MarksOf(facts, lines), head);
  return head;
}

}  // namespace

Mend Mended(std::string_view head) {
  Mend mend;
  BytesStream in(head);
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
    if (!StartsWith(head.substr(static_cast<size_t>(mend.plan.keep_from)), dump::pem::kBeginMarker)) {
      // A BEGIN line too long to be read whole: its start is not known.
      mend.outcome = Mend::Outcome::kDamaged;
      mend.problem.kind = Problem::Kind::kBeginTooLong;
      mend.problem.block = object.block;
      mend.problem.label = object.label;
      return mend;
    }
    const std::string_view kept = head.substr(0, static_cast<size_t>(mend.plan.keep_from));
    mend.plan.head = NewHead(head, kept, *object.facts);
    mend.outcome = kept == mend.plan.head ? Mend::Outcome::kAlreadyRight : Mend::Outcome::kMend;
    return mend;
  }
  if (objects.der()) mend.outcome = Mend::Outcome::kDer;
  return mend;
}

}  // namespace pemfields::check
