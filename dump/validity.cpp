// From, To and Duration: dates read at fixed positions of the validity lines.
#include "dump/readers.h"
#include "text/errors.h"
#include "text/text.h"

namespace pemfields::dump {

text::TDateTime MakeValidityDate(std::string_view year_text, std::string_view month_text, std::string_view day_text) {
  static constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int32_t month = 0;
  for (int32_t i = 0; i < 12; ++i) {
    if (month_text == kMonths[i]) month = i + 1;
  }
  int32_t year = 0;
  try {
    year = text::ParseInteger(year_text);
  } catch (const text::Exception&) {
    // An unreadable year still yields a date, early in year 99.
    year = 99;
    month = 1;
  }
  int32_t day = 0;
  try {
    day = text::ParseInteger(day_text);
  } catch (const text::Exception&) {
    day = 1;
  }
  // Only the low 16 bits reach the date: a negative number becomes one too
  // large to be a date.
  return text::MakeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day));
}

namespace {

// The date on validity line `n` of the two-line serial layout.
text::TDateTime ValidityDate(const Listing& listing, int n) {
  const std::string_view line = listing.LineAt(n - listing.one_line_serial);
  return MakeValidityDate(text::SubView(line, 41, 4), text::SubView(line, 25, 3), text::SubView(line, 29, 2));
}

}  // namespace

Value ReadValidity(const Listing& listing, int32_t index) {
  // A request has no validity: nothing is read and nothing written.
  if (listing.is_request) return std::monostate{};
  if (index == 2) return text::DecodeDate(ValidityDate(listing, 8));
  // The end date is built first, so its failure is the one reported.
  const text::TDateTime to = ValidityDate(listing, 9);
  if (index == 3) return text::DecodeDate(to);
  // Duration: the validity period in days, To minus From.
  const text::TDateTime from = ValidityDate(listing, 8);
  return static_cast<int32_t>(to - from);
}

}  // namespace pemfields::dump
