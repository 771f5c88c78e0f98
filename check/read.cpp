// Reading fields from bytes with fresh requests, the readers' exceptions turned into failure values.
#include "check/read.h"

#include <algorithm>

#include "dump/fields.h"
#include "text/errors.h"

namespace pemfields::check {

namespace {

// The value with its text copied out of the listing.
struct Keep {
  Reading operator()(std::monostate) const { return {}; }
  Reading operator()(int32_t number) const { return {number, {}}; }
  Reading operator()(text::Date date) const { return {date, {}}; }
  Reading operator()(std::string_view text) const { return {std::string(text), {}}; }
};

// The failure of loading that is being handled (call only within a catch).
Failure LoadFailure(bool empty) {
  try {
    throw;
  } catch (const text::EFOpenError&) {
    return {Failure::Kind::kUnreadable, 0, {}};
  } catch (const text::EStreamError&) {
    return {Failure::Kind::kTooLong, 0, {}};
  } catch (const text::EStringListError&) {
    // Loading itself only ever asks for the layout line.
    return {empty ? Failure::Kind::kEmpty : Failure::Kind::kTooFewLines, 0, {}};
  } catch (const text::ENoListing& e) {
    return {Failure::Kind::kNoListing, e.line(), e.message()};
  } catch (const std::exception& e) {
    return {Failure::Kind::kOther, 0, e.what()};
  }
}

// A field's own failure (call only within a catch).
Failure FieldFailure() {
  try {
    throw;
  } catch (const text::EStringListError& e) {
    return {Failure::Kind::kNoLine, e.index(), {}};
  } catch (const text::EStreamError&) {
    return {Failure::Kind::kTooLong, 0, {}};
  } catch (const text::ENoListing& e) {
    return {Failure::Kind::kNoListing, e.line(), e.message()};
  } catch (const text::EConvertError& e) {
    return {Failure::Kind::kNotConvertible, 0, e.message()};
  } catch (const text::Exception& e) {
    return {Failure::Kind::kOther, 0, e.message()};
  }
}

// One field of a loaded listing.
Reading ReadLoaded(const dump::Listing& listing, const dump::Field& field) {
  try {
    std::string scratch;
    return std::visit(Keep{}, field.read(listing, scratch));
  } catch (const text::Exception&) {
    return {{}, FieldFailure()};
  }
}

// One field with a fresh request; a failure to load sets `loaded` false.
Reading ReadOne(std::string_view bytes, const dump::Field& field, bool& loaded) {
  try {
    return ReadLoaded(dump::Listing::FromBytes(bytes, field.last_line), field);
  } catch (const std::exception&) {
    loaded = false;
    return {{}, LoadFailure(bytes.empty())};
  }
}

// Each field with a fresh request of its own, as the host asks.
Record ReadEach(std::string_view bytes, const std::vector<int32_t>& indices) {
  Record record;
  // Each field reads at least the lines of the one before it in the
  // catalogue: when the first of them cannot load, none can.
  const auto first = std::min_element(indices.begin(), indices.end());
  for (const int32_t index : indices) {
    bool loaded = true;
    record.fields.push_back(ReadOne(bytes, dump::kFields[index], loaded));
    if (!loaded && index == *first) {
      record.failure = record.fields.front().failure;
      record.fields.clear();
      return record;
    }
  }
  return record;
}

}  // namespace

bool operator==(const Failure& a, const Failure& b) {
  return a.kind == b.kind && a.line == b.line && a.detail == b.detail;
}

bool operator==(const Reading& a, const Reading& b) { return a.value == b.value && a.failure == b.failure; }

Record ReadRecord(std::string_view bytes, const std::vector<int32_t>& indices) {
  // One load as far as the farthest field asked reads. Loading finds the
  // same lines whatever the field (up to line 11, then a look at line 12's
  // first byte, or all of it), so a field that reads less gets from it what
  // a request of its own gets. Only the bound can tell them apart: the
  // farthest lines may run past it where a nearer field's do not. So when
  // this load fails, or anything but a field's own failure is thrown, each
  // field is read with a request of its own.
  int farthest = dump::layout::kLayoutLine;
  for (const int32_t index : indices) farthest = std::max(farthest, dump::kFields[index].last_line);
  try {
    const dump::Listing listing = dump::Listing::FromBytes(bytes, farthest);
    Record record;
    record.fields.reserve(indices.size());
    for (const int32_t index : indices) record.fields.push_back(ReadLoaded(listing, dump::kFields[index]));
    return record;
  } catch (const std::exception&) {
    return ReadEach(bytes, indices);
  }
}

std::vector<int32_t> AllFields() {
  std::vector<int32_t> all;
  for (int32_t i = 0; i < dump::kFieldCount; ++i) all.push_back(i);
  return all;
}

}  // namespace pemfields::check
