// Reading the fields of each input and printing them as text, JSON or CSV.
#ifndef PEMFIELDS_CLI_REPORT_H_
#define PEMFIELDS_CLI_REPORT_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check/read.h"
#include "cli/common.h"
#include "files/walk.h"
#include "text/date.h"

namespace pemfields::cli {

using files::Input;

// One field of one input, and what one input gives: values or failures.
using FieldResult = check::Reading;
using Record = check::Record;

// The bytes of the input a request reads: a file's first bytes, as many as
// a request may hold and one more, or standard input's bytes, read already.
// The failure says why there are none.
check::Failure ReadHead(const Input& input, std::string& bytes);

// A field as the text and CSV forms show it: a text as its bytes, a number
// in decimal, a date as YYYY-MM-DD, no value as nothing, a failure in the
// words of the tool's table (naming the command that writes a listing for
// `file`, when there is none).
std::string Plain(const FieldResult& result, std::string_view file = {});

enum class Form { kText, kJson, kCsv };

// Prints one input after another as it comes: Begin once, File for each, End once.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void Begin() {}
  virtual void File(const std::string& name, const Record& record) = 0;
  virtual void End() {}
};

// The printer of `form` for the fields `indices`, in that order.
std::unique_ptr<Printer> MakePrinter(Form form, std::ostream& out, std::vector<int32_t> indices);

// A CSV cell (RFC 4180): quoted when it holds a comma, quote or line break,
// its quotes doubled; with a leading ' when it starts as a spreadsheet
// formula would (= + - @, a tab or a CR), so a certificate's name cannot run
// as one.
std::string CsvCell(const std::string& bytes);

// A JSON array written an element at a time, laid out as dump(2) lays out a
// whole array, so memory does not grow with the number of elements.
class JsonArray {
 public:
  explicit JsonArray(std::ostream& out) : out_(out) {}
  // An element as dump(2) gives it.
  void Add(std::string dumped);
  void End();

 private:
  std::ostream& out_;
  bool first_ = true;
};

// The bytes as valid UTF-8: well-formed sequences are kept, every other byte
// is read as the Latin-1 character of the same number.
std::string ToUtf8(std::string_view bytes);


}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_REPORT_H_
