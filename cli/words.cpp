// Forming the tool's messages from their table and the values a failure carries.
#include "cli/words.h"

#include <algorithm>
#include <filesystem>

#include "cli/common.h"
#include "dump/fields.h"
#include "dump/listing.h"

namespace pemfields::cli {

namespace {

// The program's name, once, ahead of every message on the error stream.
constexpr char kProgram[] = "pemfields: ";

// Where a hint sends the listing of a file that cannot be replaced.
constexpr char kHintFolder[] = "listings/";

// The hint's folder for `name`: its own folder under kHintFolder (without a root or "..", which would lead out of
// it), so that two files of one name in two folders are sent to two places.
std::string HintFolder(const std::string& name) {
  // Starts from "listings/" and appends each folder part of the name, skipping the root, "." and
  // "..": "../certs/a/site.pem" gives "listings/certs/a/".
  std::string folder = kHintFolder;
  for (const std::filesystem::path& part : std::filesystem::u8path(name).relative_path().parent_path()) {
    if (part != "." && part != ".." && !part.empty()) folder += part.u8string() + "/";
  }
  return folder;
}

// Why a block cannot be used.
std::string Words(const check::Problem& problem, writer::BlockFault fault) {
  using writer::BlockFault;
  // kNone, or a value outside the cases, gives empty words.
  switch (fault) {
    case BlockFault::kNone:
      break;
    case BlockFault::kNoEnd:
      return Words(Say::kNoEnd);
    case BlockFault::kNoEndBeforeBegin:
      return Words(Say::kNoEndBeforeBegin);
    case BlockFault::kOtherEnd:
      return Words(Say::kOtherEnd, {problem.end_label});
    case BlockFault::kNotBase64:
      return Words(Say::kNotBase64);
    case BlockFault::kEmpty:
      return Words(Say::kEmptyBlock);
    case BlockFault::kTooLarge:
      // Shifting by 20 shows the limit in MiB: a limit of 16777216 bytes shows as 16.
      return Words(Say::kBlockTooLarge, {std::to_string(writer::kMaxBlockBytes >> 20)});
    case BlockFault::kDerLength:
      return Words(Say::kDerLength);
  }
  return {};
}

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] holds the distance between the first i letters of `a` and the first j of `b`. A swap
  // of two neighbours costs one: "hte" to "the" is 1.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Checked reads: a bound one short throws rather than reading before the text.
      if (i > 1 && j > 1 && a.at(i - 2) == b.at(j - 1) && a.at(i - 1) == b.at(j - 2)) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

namespace {

// Words and, when the system gave one, its reason.
std::string WithReason(const std::string& words, int system_error) {
  // Only a nonzero error code adds a reason.
  return system_error == 0 ? words : Words(Say::kWithReason, {words, files::SystemReason(system_error)});
}

}  // namespace

// Copies `text`, putting the next value in place of each "{}" and using "{x|y}" for x when count
// is 1, else y. "{}" beyond the given values become nothing. "{} file{|s}" with count 2 and value
// "3" gives "3 files".
std::string Formed(std::string_view text, uint64_t count, const std::string_view* values, size_t size) {
  std::string out;
  const std::string_view* value = values;
  for (size_t at = 0;;) {
    const size_t mark = text.find('{', at);
    // When no '{' is left, the length npos - at copies the rest of the text.
    out.append(text.substr(at, mark - at));
    if (mark == std::string_view::npos) break;
    const size_t end = text.find('}', mark);
    const std::string_view inside = text.substr(mark + 1, end - mark - 1);
    if (inside.empty()) {
      if (value != values + size) out.append(*value++);
    } else {
      // "{one|many}": the word for one, or for any other count.
      const size_t bar = inside.find('|');
      // With no bar, both branches give the whole inside, so such a word shows for every count.
      out.append(count == 1 ? inside.substr(0, bar) : inside.substr(bar + 1));
    }
    at = end + 1;
  }
  return out;
}

// kUnreadable prefers the detail it carries. kTooLong shows the listing limit in KiB.
// kNotConvertible and kOther fall through to the detail.
std::string Words(const check::Failure& failure) {
  using Kind = check::Failure::Kind;
  switch (failure.kind) {
    case Kind::kNone:
      return {};
    case Kind::kUnreadable:
      return failure.detail.empty() ? Words(Say::kCannotRead) : failure.detail;
    case Kind::kTooLong:
      return Words(Say::kTooLong, {std::to_string(dump::Listing::kMaxBytes >> 10)});
    case Kind::kEmpty:
      return Words(Say::kEmpty);
    case Kind::kTooFewLines:
      return Words(Say::kTooFewLines);
    case Kind::kNoLine:
      return Words(Say::kNoLine, {std::to_string(failure.line)});
    case Kind::kNoListing:
      return failure.detail;
    case Kind::kNotConvertible:
    case Kind::kOther:
      break;
  }
  return failure.detail;
}

// The suggested command is built with every name quoted for the shell, alongside words saying
// where the listing would go. kNone gives words that there is nothing to write from.
std::string Words(const Advice& advice, const std::string& name) {
  using Remedy = Advice::Remedy;
  const std::string file = ShellWord(name);
  std::string command = "pemfields --listing ", where;
  switch (advice.remedy) {
    case Remedy::kNone:
      return Words(Say::kNothingToWriteFrom);
    case Remedy::kInPlace:
      command += "--in-place " + file;
      where = Words(Say::kInItsPlace);
      break;
    case Remedy::kToFolder: {
      // Each folder of the input name becomes its own folder under the hint folder: "a/site.pem"
      // is sent to "listings/a/".
      const std::string folder = ShellWord(HintFolder(name));
      command += "-o " + folder + " " + file;
      where = Words(Say::kIntoFolder, {folder});
      break;
    }
    case Remedy::kFromDer: {
      // Beside it, its whole name kept: two inputs never share one (a/site.der, b/site.der, site.cer).
      const std::string listing = ShellWord(name + ".pem");
      command += "-o " + listing + " " + file;
      where = Words(Say::kToFile, {listing});
      break;
    }
    case Remedy::kFromStandardInput:
      command += "-";
      where = Words(Say::kFromSameInput);
      break;
  }
  return Words(Say::kWritesListing, {where, command});
}

// The reason is wrapped with the block's number and label. Block 0 is DER and returns the bare
// reason.
std::string Words(const check::Problem& problem) {
  std::string reason;
  switch (problem.kind) {
    case check::Problem::Kind::kNone:
      return {};
    case check::Problem::Kind::kDamaged:
      reason = Words(problem, problem.fault);
      break;
    case check::Problem::Kind::kUndecodable:
      // DER states no kind, and was tried as both: what it is instead, when that can be told.
      if (problem.block != 0) {
        reason = problem.decoder;
      } else if (problem.other == writer::OtherDer::kCrl) {
        reason = Words(Say::kDerCrl);
      } else if (problem.other == writer::OtherDer::kPkcs12) {
        reason = Words(Say::kDerPkcs12);
      } else {
        reason = Words(Say::kNeither, {problem.decoder});
      }
      break;
    case check::Problem::Kind::kBeginTooLong:
      reason = Words(Say::kBeginTooLong);
      break;
  }
  if (problem.block == 0) return reason;  // DER: one object, no blocks to count
  return Words(Say::kBlock, {std::to_string(problem.block), problem.label, reason});
}

std::string Words(const WriteResult& result) {
  using files::Written;
  // kNotReplaced takes its words from the Replaced result. kSystemError, or a value outside the
  // cases, gives the system's reason.
  switch (result.written) {
    case Written::kDone:
      return {};
    case Written::kExists:
      return Words(Say::kExists);
    case Written::kIsFolder:
      return Words(Say::kIsFolder);
    case Written::kNoTemporary:
      return WithReason(Words(Say::kNoTemporary), result.system_error);
    case Written::kIsInput:
      return Words(Say::kIsInput);
    case Written::kNoReader:
      return Words(Say::kNoReader);
    case Written::kNotReplaced:
      return Words(result.replaced);
    case Written::kSystemError:
      break;
  }
  return files::SystemReason(result.system_error);
}

std::string Words(const Replaced& result) {
  using Kind = Replaced::Kind;
  // Kinds that carry a system error add its reason. kNoTemporary adds it only when it is nonzero.
  switch (result.kind) {
    case Kind::kDone:
      return {};
    case Kind::kSymbolicLink:
      return Words(Say::kSymbolicLink);
    case Kind::kNotRegular:
      return Words(Say::kNotRegularFile);
    case Kind::kHardLinks:
      return Words(Say::kHardLinks, {std::to_string(result.links)});
    case Kind::kReadOnly:
      return Words(Say::kReadOnly);
    case Kind::kOwnerNotKept:
      return Words(Say::kOwnerNotKept, {files::SystemReason(result.system_error)});
    case Kind::kAttributeNotKept:
      return Words(Say::kAttributeNotKept, {result.attribute, files::SystemReason(result.system_error)});
    case Kind::kModeNotKept:
      return Words(Say::kModeNotKept, {files::SystemReason(result.system_error)});
    case Kind::kChanged:
      return Words(Say::kChangedWhileMended);
    case Kind::kOpenForWriting:
      return Words(Say::kOpenForWriting);
    case Kind::kFlagsNotKept:
      return Words(Say::kFlagsNotKept, {files::SystemReason(result.system_error)});
    case Kind::kNoLease:
      return Words(Say::kNoLease, {files::SystemReason(result.system_error)});
    case Kind::kNoExchange:
      return Words(Say::kNoExchange);
    case Kind::kHolesNotKept:
      return Words(Say::kHolesNotKept);
    case Kind::kNoTemporary:
      return WithReason(Words(Say::kNoTemporary), result.system_error);
    case Kind::kSystemError:
      break;
  }
  return files::SystemReason(result.system_error);
}

std::string Words(files::Refusal refused) {
  using files::Refusal;
  switch (refused) {
    case Refusal::kNone:
      return {};
    case Refusal::kDevice:
      return Words(Say::kDevice);
    case Refusal::kFolder:
      return Words(Say::kIsDirectory);
    case Refusal::kNotRegular:
      return Words(Say::kNotRegularFile);
    case Refusal::kLinkToFolder:
      return Words(Say::kLinkToFolder);
    case Refusal::kLinkNotFollowed:
      return Words(Say::kLinkNotFollowed);
    case Refusal::kSymbolicLink:
      return Words(Say::kSymbolicLink);
  }
  return {};
}

std::string Words(const files::Opened& opened) {
  if (opened.ok()) return {};
  if (opened.refused != files::Refusal::kNone) return Words(opened.refused);
  return files::SystemReason(opened.system_error);
}

std::string Words(const files::WalkNote& note) {
  using Kind = files::WalkNote::Kind;
  // A folder that cannot be read gives the system's reason when there is an error code, else the
  // note's own reason. Every other kind says the folder was skipped and why.
  switch (note.kind) {
    case Kind::kCannotRead:
      return Words(Say::kCannotReadFolder,
                   {note.folder, note.system_error != 0 ? files::SystemReason(note.system_error) : note.reason});
    case Kind::kNamedTwice:
      return Words(Say::kSkipped, {note.folder, Words(Say::kNamedTwice)});
    case Kind::kSameFolderAs:
      return Words(Say::kSkipped, {note.folder, Words(Say::kSameFolderAs, {note.other})});
    case Kind::kLinkLoop:
      return Words(Say::kSkipped, {note.folder, Words(Say::kLinkLoop, {note.other})});
    case Kind::kLinkReadUnder:
      return Words(Say::kSkipped, {note.folder, Words(Say::kLinkReadUnder, {note.other})});
    case Kind::kLinkReadAlready:
      return Words(Say::kSkipped, {note.folder, Words(Say::kLinkReadAlready, {note.other})});
    case Kind::kReadAlreadyAs:
      return Words(Say::kSkipped, {note.folder, Words(Say::kReadAlreadyAs, {note.other})});
    case Kind::kLeftover:
      return Words(Say::kSkipped, {note.folder, Words(Say::kLeftover)});
  }
  return {};
}

// The separator goes only between words; an empty list gives empty text.
std::string Joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

// Every field, in table order.
std::string FieldList(const char* between) {
  std::string list;
  for (const dump::Field& field : dump::kFields) list += std::string(list.empty() ? "" : between) + field.name;
  return list;
}

std::string Nearest(std::string_view given, const std::vector<std::string>& names) {
  std::string nearest;
  // Only names fewer than len/3 + 1 edits away qualify: "isuer" (5 letters) allows distances below
  // 2. The strict comparison keeps the first of equally near names, and an empty string means none
  // was near enough.
  size_t best = given.size() / 3 + 1;
  for (const std::string& name : names) {
    const size_t distance = EditDistance(given, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

// Every message gets the program name in front and is escaped as a whole.
void Complain(std::ostream& err, std::string_view words) { err << kProgram << Escaped(words) << "\n"; }

void Complain(std::ostream& err, std::string_view file, std::string_view words) {
  // The file's name goes into the message's own wording rather than in front of it.
  Complain(err, Words(Say::kFileProblem, {file, words}));
}

}  // namespace pemfields::cli
