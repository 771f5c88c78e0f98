// The words a user reads: every message of the tool, formed here from the values a failure carries.
#ifndef PEMFIELDS_CLI_WORDS_H_
#define PEMFIELDS_CLI_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "check/objects.h"
#include "check/read.h"
#include "cli/hint.h"
#include "files/replace.h"
#include "files/walk.h"
#include "files/write.h"

namespace pemfields::cli {

using files::Replaced;
using files::WriteResult;

// A message's text: "{}" marks where a value goes; "{one|many}" the words for a
// count of one or of any other, when the message has a count. How many values
// it takes, and whether a count, are in its type, so a call that gives it the
// wrong number does not compile.
template <size_t kHoles, bool kCounted>
struct Message {
  const char* text;
};

// What the braces of a message's text ask for: how many values, and whether a count.
struct Braces {
  size_t holes = 0;
  bool counted = false;
};

// The braces of `text`. One that opens neither "{}" nor "{one|many}" is
// thrown, which makes the table below fail to compile.
constexpr Braces BracesIn(std::string_view text) {
  Braces braces;
  for (size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
    const size_t end = text.find('}', at);
    if (end == std::string_view::npos) throw "an unclosed {";
    const std::string_view inside = text.substr(at + 1, end - at - 1);
    if (inside.empty()) {
      ++braces.holes;
    } else if (inside.find('|') != std::string_view::npos && inside.find('{') == std::string_view::npos) {
      braces.counted = true;
    } else {
      throw "a {...} that is neither {} nor {one|many}";
    }
  }
  return braces;
}

#define PEMFIELDS_SAY(name, text) static constexpr Message<BracesIn(text).holes, BracesIn(text).counted> name = {text}

// Every message of the tool, once.
struct Say {
  PEMFIELDS_SAY(kFileProblem, "{}: {}");
  PEMFIELDS_SAY(kCannotWriteOutput, "cannot write to standard output: {}");
  PEMFIELDS_SAY(kNoInput, "no input found: the folders named hold no {}");
  PEMFIELDS_SAY(kListingFiles, "listing files ({})");
  PEMFIELDS_SAY(kCertificateFiles, "certificate files ({})");
  PEMFIELDS_SAY(kNoObject, "no certificate or certificate request in it");
  PEMFIELDS_SAY(kNothingToCheck, "no certificate or request block: nothing to check against");
  PEMFIELDS_SAY(kBlock, "block {} ({}): {}");
  PEMFIELDS_SAY(kNothingChanged, "{}; nothing is changed");
  PEMFIELDS_SAY(kSymbolicLink, "a symbolic link; mend the file it leads to");
  PEMFIELDS_SAY(kDer, "DER, which other tools read as it is");
  PEMFIELDS_SAY(kCannotRead, "cannot be read");
  PEMFIELDS_SAY(kTooLong, "lines too long: a request reads at most {} KiB");
  PEMFIELDS_SAY(kEmpty, "empty file");
  PEMFIELDS_SAY(kTooFewLines, "not a listing: fewer than 5 lines");
  PEMFIELDS_SAY(kNoLine, "the listing has no line {}");
  PEMFIELDS_SAY(kReadError, "a read error after {} {listing|listings}");
  PEMFIELDS_SAY(kDerTrailing, "{} bytes after the DER object left out");
  PEMFIELDS_SAY(kExists, "exists");
  PEMFIELDS_SAY(kExistsForce, "{}: exists; --force replaces it");
  PEMFIELDS_SAY(kIsFolder, "is a folder");
  PEMFIELDS_SAY(kNoTemporary, "no temporary file could be made beside it");
  PEMFIELDS_SAY(kWithReason, "{}: {}");
  PEMFIELDS_SAY(kCannotWrite, "cannot write {}: {}");
  PEMFIELDS_SAY(kCannotMakeFolder, "cannot make folder {}: {}");
  PEMFIELDS_SAY(kSomethingElseThere, "something else stands there");
  PEMFIELDS_SAY(kWrittenTwice, "{}: another listing of this run is written there");
  PEMFIELDS_SAY(kDiskFull, "cannot write {}: {}; the run ends there, the listings of {} {file|files} not written");
  PEMFIELDS_SAY(
      kListingsMeet,
      "{} and {} would both be written to {}, so nothing is written; list them into separate folders, a run each");
  PEMFIELDS_SAY(kOneFileManyInputs,
                "-o {} names one file, but there are several inputs; name a folder (ending in /) for them");
  PEMFIELDS_SAY(kOneFileManyObjects,
                "-o {} names one file, but the input holds more than one certificate or request; name a folder (ending "
                "in /) for them");
  PEMFIELDS_SAY(kCannotMend, "cannot mend {}: {}");
  PEMFIELDS_SAY(kFieldsDiffer, "{}: {} of {} fields {differs|differ} from its {} block; {}");
  PEMFIELDS_SAY(kCertificate, "certificate");
  PEMFIELDS_SAY(kRequest, "request");
  PEMFIELDS_SAY(kStandardInputTwice, "standard input (-) named more than once; name it once");
  PEMFIELDS_SAY(kNotOnStandardInput,
                "{} works on files, not on standard input (-); save the input to a file and name that");
  PEMFIELDS_SAY(kTerminal,
                "no FILE given, and standard input is a terminal; name a file or folder, or pipe a listing in");
  PEMFIELDS_SAY(kOnlyWith, "{} works only with {}; add {}");
  PEMFIELDS_SAY(kNotTogether, "{} cannot be used together; choose one");
  PEMFIELDS_SAY(kNotForMode, "{} is for {}, not for {}; leave it out");
  PEMFIELDS_SAY(kEmptyFieldName, "an empty field name in --fields '{}'; separate the names with single commas");
  PEMFIELDS_SAY(kNeedsValue, "{} needs a value, as in '{}'");
  PEMFIELDS_SAY(kTakesNoValue, "{} takes no value; give it alone, or leave it out");
  PEMFIELDS_SAY(kNotWithMode, "{} cannot be used with {}; leave it out");
  PEMFIELDS_SAY(kNeedsFile, "{} works on files; name a file or folder");
  PEMFIELDS_SAY(kUsage, "Usage: {}");
  PEMFIELDS_SAY(kMoreHelp, "Run 'pemfields --help' for more.");
  PEMFIELDS_SAY(kUnknownField, "unknown field '{}'; the fields are {} (or 0 to {})");
  PEMFIELDS_SAY(kUnknownFieldMeant, "unknown field '{}'; did you mean {}?");
  PEMFIELDS_SAY(kHardLinks, "has {} names (hard links); a new file would part them");
  PEMFIELDS_SAY(kReadOnly, "read-only; make it writable to mend it");
  PEMFIELDS_SAY(kNotRegularFile, "not a regular file");
  PEMFIELDS_SAY(kOwnerNotKept, "its owner and group cannot be kept: {}");
  PEMFIELDS_SAY(kAttributeNotKept, "its extended attribute {} cannot be kept: {}");
  PEMFIELDS_SAY(kModeNotKept, "its mode cannot be kept: {}");
  PEMFIELDS_SAY(kChangedWhileMended, "changed while being mended; run again to mend it");
  PEMFIELDS_SAY(kFirstBlockTooFar, "its first certificate or request ends past {} MiB; nothing is changed");
  PEMFIELDS_SAY(kNoMemory, "not enough memory to read it");
  PEMFIELDS_SAY(kNoMemoryToWalk, "not enough memory to go on walking the folders");
  PEMFIELDS_SAY(kFoldersNotRead, ", {} {folder|folders} not read (named above)");
  PEMFIELDS_SAY(kLeftover, "a temporary file an interrupted run left; remove it once no other run is under way");
  PEMFIELDS_SAY(kIsInput, "it is one of the inputs, which -o never writes over; --in-place mends a file where it is");
  PEMFIELDS_SAY(kOpenForWriting, "open for writing in another program; run again once it is closed");
  PEMFIELDS_SAY(kFlagsNotKept, "its file flags cannot be kept: {}");
  PEMFIELDS_SAY(kNoReader, "a FIFO no program reads, in a folder written into: not waited on");
  PEMFIELDS_SAY(kNoExchange, "its file system cannot swap two files by name, so a replacement could not be undone");
  PEMFIELDS_SAY(kHolesNotKept, "it has holes its file system does not report, so a copy would fill them");
  PEMFIELDS_SAY(kNoLease, "no read lease may be taken on it ({}), so a program writing to it would go unseen");
  PEMFIELDS_SAY(kCannotReadFolder, "{}: cannot read folder: {}");
  PEMFIELDS_SAY(kSkipped, "{}: skipped: {}");
  PEMFIELDS_SAY(kNamedTwice, "named more than once; read once");
  PEMFIELDS_SAY(kSameFolderAs, "the same folder as {}, read already");
  PEMFIELDS_SAY(kLinkLoop, "a symbolic link to {}, which holds it: a loop");
  PEMFIELDS_SAY(kLinkReadUnder, "a symbolic link to {}, read under that name");
  PEMFIELDS_SAY(kLinkReadAlready, "a symbolic link to {}, read already");
  PEMFIELDS_SAY(kReadAlreadyAs, "read already as {}");
  PEMFIELDS_SAY(kDevice, "a device, not a file");
  PEMFIELDS_SAY(kIsDirectory, "is a directory");
  PEMFIELDS_SAY(kLinkToFolder, "a symbolic link to a folder; name the folder it leads to");
  PEMFIELDS_SAY(kLinkNotFollowed, "a symbolic link to a folder; not followed when mending");
  PEMFIELDS_SAY(kFirstBlockTooFarToCheck, "its first certificate or request ends past {} MiB; not checked");
  PEMFIELDS_SAY(kNoEnd, "no END line");
  PEMFIELDS_SAY(kNoEndBeforeBegin, "no END line before the next BEGIN");
  PEMFIELDS_SAY(kOtherEnd, "it ends with END {}");
  PEMFIELDS_SAY(kNotBase64, "its data is not base64");
  PEMFIELDS_SAY(kEmptyBlock, "empty");
  PEMFIELDS_SAY(kBlockTooLarge, "larger than {} MiB");
  PEMFIELDS_SAY(kDerLength, "not DER: its length does not fit the input");
  PEMFIELDS_SAY(kBeginTooLong, "its BEGIN line is too long");
  PEMFIELDS_SAY(kNeither, "neither a certificate nor a certificate request: {}");
  PEMFIELDS_SAY(kDerCrl, "a certificate revocation list (CRL) in DER, not a certificate or certificate request");
  PEMFIELDS_SAY(kDerPkcs12,
                "a PKCS#12 file (keys and certificates under a password), not a certificate or certificate request; "
                "export its certificates as PEM to read them");
  PEMFIELDS_SAY(kErrorLabel, "error");
  PEMFIELDS_SAY(kReadsWrong, "{}: reads wrong:");
  PEMFIELDS_SAY(kDifference, "{} shows \"{}\", a mended listing reads \"{}\"");
  PEMFIELDS_SAY(kEveryFieldFails, "{}: reads wrong: every field fails: {}");
  PEMFIELDS_SAY(kMended, "{}: mended");
  PEMFIELDS_SAY(kLeftAsItIs, "{}: left as it is: {}");
  PEMFIELDS_SAY(kCheckCounts,
                "{} {file|files} checked: {} read right, {} read wrong, {} with nothing to check against, {} could not "
                "be checked");
  PEMFIELDS_SAY(kMendCounts, "{} mended, {} already right, {} left as {it was|they were}");
  PEMFIELDS_SAY(kWritesListing, "to write a listing that reads right {}, run: {}");
  PEMFIELDS_SAY(kInItsPlace, "in its place");
  PEMFIELDS_SAY(kIntoFolder, "into {} (this file cannot be replaced)");
  PEMFIELDS_SAY(kToFile, "to {}");
  PEMFIELDS_SAY(kFromSameInput, "from the same input");
  PEMFIELDS_SAY(kNothingToWriteFrom, "there is no certificate or certificate request in it to write a listing from");
  PEMFIELDS_SAY(kShowsThem, "to see them, run: {}");
  PEMFIELDS_SAY(kCrlListing,
                "a certificate tool's listing of a CRL, not of a certificate: its values are no certificate's");
};

#undef PEMFIELDS_SAY

// The text of a message with `values` in its "{}" places, in order, and the words for `count`.
std::string Formed(std::string_view text, uint64_t count, const std::string_view* values, size_t size);

// A message that takes no value.
inline std::string Words(const Message<0, false>& message) { return Formed(message.text, 1, nullptr, 0); }
// A message with its values in the places the table marks, in order.
template <size_t kHoles, size_t kSize>
std::string Words(const Message<kHoles, false>& message, const std::string_view (&values)[kSize]) {
  static_assert(kSize == kHoles, "one value for each {} of the message");
  return Formed(message.text, 1, values, kSize);
}
// The same for a message with a count, worded for it: "1 file", "2 files".
template <size_t kHoles, size_t kSize>
std::string Words(const Message<kHoles, true>& message, uint64_t count, const std::string_view (&values)[kSize]) {
  static_assert(kSize == kHoles, "one value for each {} of the message");
  return Formed(message.text, count, values, kSize);
}

// A failure to read a listing or a field, as users read it.
std::string Words(const check::Failure& failure);
// A block that cannot be used: "block 2 (CERTIFICATE): no END line".
std::string Words(const check::Problem& problem);
// The command that gives the file `name` a listing that reads right, or
// that there is none: "to write ... in its place, run: pemfields --listing --in-place x.pem".
std::string Words(const Advice& advice, const std::string& name);

// A write that failed.
std::string Words(const WriteResult& result);
// Why a file was left or not replaced.
std::string Words(const Replaced& result);
// Why an input is not opened; empty for kNone.
std::string Words(files::Refusal refused);
// Why an input did not open as a file to read; empty when it did.
std::string Words(const files::Opened& opened);
// A folder the walk skipped or could not read, as a whole line without the program's name.
std::string Words(const files::WalkNote& note);

// Of `names`, the one nearest `given` by edits (insert, delete, replace,
// swap two neighbours), within a third of its length; empty when none is.
std::string Nearest(std::string_view given, const std::vector<std::string>& names);

// `words` with `between` each two: option names, choices.
std::string Joined(const std::vector<std::string>& words, const char* between);
// The field names in the catalogue's order, with `between` each two.
std::string FieldList(const char* between);

// One line on the error stream: the program's name, then `words`, control bytes escaped.
void Complain(std::ostream& err, std::string_view words);
// The same about one file: "pemfields: FILE: words".
void Complain(std::ostream& err, std::string_view file, std::string_view words);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_WORDS_H_
