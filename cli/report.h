// Printing what a run found: one printer family, a printer per output form, for every mode.
#ifndef PEMFIELDS_CLI_REPORT_H_
#define PEMFIELDS_CLI_REPORT_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "check/read.h"
#include "cli/check.h"
#include "cli/common.h"
#include "files/walk.h"

namespace pemfields::cli {

using files::Input;

// One field of one input, and what one input gives: values or failures.
using FieldResult = check::Reading;
using Record = check::Record;

// A field as the text form shows it: a text as its bytes, a number in
// decimal, a date as YYYY-MM-DD, no value as nothing, a failure in the words
// of the tool's table.
std::string Plain(const FieldResult& result);

// Whether a record's values are known to differ from the block its file holds.
enum class Differs { kUnknown, kNo, kYes };

enum class Form { kText, kJson, kCsv };

// What a run does with each input, which sets what its printer prints.
enum class Job { kRead, kCheck, kMend };

// The version of the JSON and CSV record shapes; it changes only when a
// member or column changes meaning or goes away.
inline constexpr int kRecordFormat = 2;

// Prints one input after another as it comes: Begin once, one part for each
// input, End once. A part is formed apart from the stream (Read or Checked,
// by the printer's job), so that a worker can form one input's while the
// run's thread puts another's: forming reads only its arguments and what the
// printer was made with. Put prints the parts in input order. Machine forms
// have a fixed shape: every field has the same members or cells whether it
// reads or fails.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void Begin() {}
  virtual std::string Read(const std::string& name, const Record& record, Differs differs) const = 0;
  virtual std::string Checked(const std::string& name, const FileCheck& check, std::ostream& err) const = 0;
  virtual void Put(const std::string& part) = 0;
  virtual void Mended(const std::string& name, const FileMend& mend) = 0;
  virtual void End() {}
};

// The printer of `form` for `job`, for the fields `indices` (reading), in
// that order. Failures of checking and mending go to an error stream in every
// form (a check's to the one Checked is given); the counts a check or a mend ends with are the summary's
// (cli/summary.h).
std::unique_ptr<Printer> MakePrinter(Form form, Job job, std::ostream& out, std::ostream& err,
                                     std::vector<int32_t> indices);

// One file's record in `form` as the printer writes it, for the manual's
// example: three fields, one of which fails, of a file whose values differ
// from its block.
std::string ExampleRecord(Form form);

// A CSV cell (RFC 4180): quoted when it holds a comma, quote, line break or
// any other control byte, its quotes doubled; with a leading ' when it
// starts as a spreadsheet formula would (= + - @, a tab or a CR), so a
// certificate's name cannot run as one.
std::string CsvCell(const std::string& bytes);

// The bytes as valid UTF-8: well-formed sequences are kept, every other byte
// is read as the Latin-1 character of the same number.
std::string ToUtf8(std::string_view bytes);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_REPORT_H_
