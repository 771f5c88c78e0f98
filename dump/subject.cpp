// The eight subject fields, cut from the subject line by their keys.
#include "dump/fields.h"
#include "dump/layout.h"
#include "text/text.h"

namespace pemfields::dump {

namespace {

std::string_view SubjectLine(const Listing& listing) {
  return listing.LineAt(layout::kSubjectLine - listing.one_line_serial());
}

// Fields 5 to 10: after the first occurrence of the key anywhere on the
// line, what stands before the next ","; no "," means no value.
Value Component(const Listing& listing, std::string_view key) {
  const std::string_view line = SubjectLine(listing);
  const int64_t p = text::TextPos(key, line);
  if (p == 0) return std::string_view();
  const std::string_view rest = text::RestFrom(line, p + static_cast<int64_t>(key.size()));
  return text::SubView(rest, 1, text::TextPos(layout::kComponentEnd, rest) - 1);
}

}  // namespace

Value ReadCountry(const Listing& listing, std::string&) { return Component(listing, layout::kCountryKey); }
Value ReadState(const Listing& listing, std::string&) { return Component(listing, layout::kStateKey); }
Value ReadLocality(const Listing& listing, std::string&) { return Component(listing, layout::kLocalityKey); }
Value ReadOrganization(const Listing& listing, std::string&) { return Component(listing, layout::kOrganizationKey); }
Value ReadOUnit(const Listing& listing, std::string&) { return Component(listing, layout::kOUnitKey); }
Value ReadTitle(const Listing& listing, std::string&) { return Component(listing, layout::kTitleKey); }

Value ReadCommonName(const Listing& listing, std::string&) {
  // After "CN=", up to a later "/Email=" if there is one; no "," ends it.
  const std::string_view line = SubjectLine(listing);
  const int64_t p = text::TextPos(layout::kCommonNameKey, line);
  const std::string_view rest =
      p == 0 ? std::string_view() : text::RestFrom(line, p + static_cast<int64_t>(layout::kCommonNameKey.size()));
  const int64_t e = text::TextPos(layout::kEmailKey, rest);
  return e == 0 ? rest : text::SubView(rest, 1, e - 1);
}

Value ReadEmail(const Listing& listing, std::string&) {
  // Everything after "/Email=", to the end of the line.
  const std::string_view line = SubjectLine(listing);
  const int64_t p = text::TextPos(layout::kEmailKey, line);
  return p == 0 ? std::string_view() : text::RestFrom(line, p + static_cast<int64_t>(layout::kEmailKey.size()));
}

}  // namespace pemfields::dump
