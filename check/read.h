// What the plug-in reads of a listing's bytes, field by field: each a value, or a failure with its kind and numbers.
#ifndef PEMFIELDS_CHECK_READ_H_
#define PEMFIELDS_CHECK_READ_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dump/listing.h"
#include "text/date.h"

namespace pemfields::check {

// Why a field, or a whole file, gives no value.
struct Failure {
  enum class Kind {
    kNone,
    kUnreadable,      // the file cannot be opened or read; `detail` is the system's reason, if any
    kTooLong,         // the lines a request needs run past the bytes it holds
    kEmpty,           // an empty file
    kTooFewLines,     // fewer than five lines: no listing
    kNoListing,       // an encoded block where the fields are read: `line` is its first, `detail` the reader's words
    kNoLine,          // the field's line is missing; `line` says which
    kNotConvertible,  // the text there is no number or date; `detail` is the reader's words
    kOther,           // anything else; `detail` says what
  };
  Failure(Kind failure_kind = Kind::kNone, int failure_line = 0, std::string failure_detail = {})
      : kind(failure_kind), line(failure_line), detail(std::move(failure_detail)) {}
  Kind kind;
  int line;
  std::string detail;
};
bool operator==(const Failure& a, const Failure& b);

// One field as the plug-in reads it: a value (nothing for a request's
// validity), or its failure.
struct Reading {
  std::variant<std::monostate, int32_t, text::Date, std::string> value;
  Failure failure;
};
bool operator==(const Reading& a, const Reading& b);
inline bool operator!=(const Reading& a, const Reading& b) { return !(a == b); }

// What one input gives: its fields, or, when no request can load it, only why.
struct Record {
  Failure failure;
  std::vector<Reading> fields;  // one per field asked for; empty on failure
};

// How many of a file's first bytes decide every answer a request gives: as
// many as a request may hold and one more, which tells a file cut there from
// one that ends there. Bytes past them change nothing.
inline constexpr size_t kHeadBytes = dump::Listing::kMaxBytes + 1;

// Reads the fields `indices` of a listing's bytes: for each, exactly what a
// fresh request as the host makes it gives, from one load where one serves.
// A file's first kHeadBytes give the answers of the whole file.
Record ReadRecord(std::string_view bytes, const std::vector<int32_t>& indices);

// Every field's catalogue index, in order.
std::vector<int32_t> AllFields();

}  // namespace pemfields::check

#endif  // PEMFIELDS_CHECK_READ_H_
