// The words a user reads: every message of the tool, formed here from the values a failure carries.
#ifndef PEMFIELDS_CLI_WORDS_H_
#define PEMFIELDS_CLI_WORDS_H_

#include <cstdint>
#include <initializer_list>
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

// A message of the tool; its words stand in one table in words.cpp.
enum class Say {
  kFileProblem,              // {file}: {what}
  kCannotWriteOutput,        // {why}
  kNoInput,                  // no input found: the folders named hold no {which}
  kListingFiles,             //
  kCertificateFiles,         //
  kNoObject,                 //
  kNothingToCheck,           //
  kBlock,                    // block {n} ({label}): {why}
  kNothingChanged,           // {why}; nothing is changed
  kSymbolicLink,             //
  kDer,                      //
  kCannotRead,               //
  kTooLong,                  // {KiB}
  kEmpty,                    //
  kTooFewLines,              //
  kNoLine,                   // {n}
  kReadError,                // {n listings, counted}
  kDerTrailing,              // {n} bytes
  kExists,                   //
  kExistsForce,              //
  kIsFolder,                 //
  kNoTemporary,              //
  kWithReason,               // {words} {system's reason}
  kNeedsValue,               // {option} {example}
  kTakesNoValue,             // {option}
  kNotWithMode,              // {options} {mode}
  kNeedsFile,                // {mode}
  kUsage,                    // {usage line}
  kMoreHelp,                 //
  kCannotWrite,              // {path}: {why}
  kCannotMakeFolder,         // {folder}: {why}
  kSomethingElseThere,       //
  kWrittenTwice,             //
  kDiskFull,                 // {path} {why} {count of files}
  kListingsMeet,             // {input} {input} {output}
  kOneFileManyInputs,        // {output}
  kOneFileManyObjects,       // {output}
  kCannotMend,               // {file}: {why}
  kFieldsDiffer,             // {file} {n, counted} {of} {kind} {what to run}
  kCertificate,              //
  kRequest,                  //
  kStandardInputTwice,       //
  kNotOnStandardInput,       // {mode}
  kTerminal,                 //
  kOnlyWith,                 // {options} {mode} {missing}
  kNotTogether,              // {options}
  kNotForMode,               // {option} {modes} {mode}
  kEmptyFieldName,           // {list}
  kUnknownField,             // {name} {names} {last number}
  kUnknownFieldMeant,        // {name} {field}
  kHardLinks,                // {n}
  kReadOnly,                 //
  kNotRegularFile,           //
  kOwnerNotKept,             // {why}
  kAttributeNotKept,         // {name} {why}
  kModeNotKept,              // {why}
  kChangedWhileMended,       //
  kFirstBlockTooFar,         // {MiB}
  kNoMemory,                 //
  kNoMemoryToWalk,           //
  kFoldersNotRead,           // {n, counted}
  kLeftover,                 //
  kIsInput,                  //
  kNoLease,                  // {why}
  kNoExchange,               //
  kHolesNotKept,             //
  kNoReader,                 //
  kOpenForWriting,           //
  kFlagsNotKept,             // {why}
  kCannotReadFolder,         // {folder}: {why}
  kSkipped,                  // {folder}: {why}
  kNamedTwice,               //
  kSameFolderAs,             // {other}
  kLinkLoop,                 // {other}
  kLinkReadUnder,            // {other}
  kLinkReadAlready,          // {other}
  kReadAlreadyAs,            // {other}
  kDevice,                   //
  kIsDirectory,              //
  kLinkToFolder,             //
  kLinkNotFollowed,          //
  kFirstBlockTooFarToCheck,  // {MiB}
  kNoEnd,                    //
  kNoEndBeforeBegin,         //
  kOtherEnd,                 // {label}
  kNotBase64,                //
  kEmptyBlock,               //
  kBlockTooLarge,            // {MiB}
  kDerLength,                //
  kBeginTooLong,             //
  kNeither,                  // {why}
  kDerCrl,                   //
  kDerPkcs12,                //
  kErrorLabel,               //
  kReadsWrong,               // {file}
  kDifference,               // {field} {shown} {mended}
  kEveryFieldFails,          // {file} {why}
  kMended,                   // {file}
  kLeftAsItIs,               // {file} {why}
  kCheckCounts,              // {all, counted} {right} {wrong} {no block} {failed}
  kMendCounts,               // {mended} {right} {left, counted}
  kWritesListing,            // {where} {command}
  kInItsPlace,               //
  kIntoFolder,               // {folder}
  kToFile,                   // {file}
  kFromSameInput,            //
  kNothingToWriteFrom,       //
  kShowsThem,                // {command}
  kCrlListing,               //
};

// The message with its values in the places the table marks, in order.
std::string Words(Say say, std::initializer_list<std::string_view> values = {});
// The same for a message with a count, worded for it: "1 file", "2 files".
std::string Words(Say say, uint64_t count, std::initializer_list<std::string_view> values);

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
