// Where a listing holds each value: the lines, prefixes, columns, keys and markers that the readers cut and the
// listing writer fills, stated once.
#ifndef PEMFIELDS_DUMP_LAYOUT_H_
#define PEMFIELDS_DUMP_LAYOUT_H_

#include <string_view>

namespace pemfields::dump::layout {

// Lines are counted from 0, columns from 1. Line numbers are those of the
// two-line serial layout; in the one-line layout every line after the
// serial number sits one higher, since the serial's byte line is missing.

// Line 0 names the object: a certificate request when it holds the marker.
inline constexpr int kHeadingLine = 0;
inline constexpr std::string_view kRequestMarker = "Request";
inline constexpr std::string_view kCertificateHeading = "Certificate:";
inline constexpr std::string_view kRequestHeading = "Certificate Request:";
static_assert(kRequestHeading.find(kRequestMarker) != std::string_view::npos &&
              kCertificateHeading.find(kRequestMarker) == std::string_view::npos);

// "        Version: 3 (0x2)": the one digit at column 18.
inline constexpr int kVersionLine = 2;
inline constexpr int kVersionColumn = 18;
inline constexpr std::string_view kVersionPrefix = "        Version: ";
static_assert(kVersionPrefix.size() + 1 == kVersionColumn);

// The one-line layout: line 4 holds the marker, and line 3 the serial number
// between its first "(" and its first ")".
inline constexpr int kLayoutLine = 4;
inline constexpr std::string_view kOneLineMarker = "Signature Algorithm:";
inline constexpr int kSerialLine = 3;
inline constexpr std::string_view kSerialPrefix = "        Serial Number: ";
inline constexpr std::string_view kSerialOpen = "(";
inline constexpr std::string_view kSerialClose = ")";

// The two-line layout: the serial's byte pairs "04:b3:..." from column 13
// of line 4, every third character a separator.
inline constexpr int kSerialBytesLine = 4;
inline constexpr int kSerialBytesColumn = 13;
inline constexpr std::string_view kSerialBytesPrefix = "            ";
static_assert(kSerialBytesPrefix.size() + 1 == kSerialBytesColumn);
static_assert(kSerialBytesLine == kLayoutLine, "the byte line is the one the layout marker would stand on");

inline constexpr std::string_view kSignatureAlgorithmPrefix = "        Signature Algorithm: ";
static_assert(kSignatureAlgorithmPrefix.find(kOneLineMarker) != std::string_view::npos);

// "            Not Before: Mar 22 10:00:00 2005 GMT": month 25-27, day
// 29-30 (blank-padded), year 41-44.
inline constexpr int kFromLine = 8;
inline constexpr int kToLine = 9;
inline constexpr std::string_view kFromPrefix = "            Not Before: ";
inline constexpr std::string_view kToPrefix = "            Not After : ";
inline constexpr int kMonthColumn = 25;
inline constexpr int kMonthWidth = 3;
inline constexpr int kDayColumn = 29;
inline constexpr int kDayWidth = 2;
inline constexpr int kYearColumn = 41;
inline constexpr int kYearWidth = 4;
static_assert(kFromPrefix.size() + 1 == kMonthColumn && kToPrefix.size() + 1 == kMonthColumn);
static_assert(kMonthColumn + kMonthWidth < kDayColumn && kDayColumn + kDayWidth < kYearColumn);
// The month's name, "Jan" to "Dec", exact case.
inline constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static_assert(kMonthNames[0].size() == kMonthWidth && kMonthNames[11].size() == kMonthWidth);

// The subject line: each key's first occurrence anywhere on the line starts
// its value. Country to Title end at the next comma; CommonName at a later
// "/Email=" or the end; Email runs to the end.
inline constexpr int kSubjectLine = 10;
inline constexpr std::string_view kSubjectPrefix = "        Subject: ";
inline constexpr std::string_view kCountryKey = "C=";
inline constexpr std::string_view kStateKey = "SP=";
inline constexpr std::string_view kLocalityKey = "L=";
inline constexpr std::string_view kOrganizationKey = "O=";
inline constexpr std::string_view kOUnitKey = "OU=";
inline constexpr std::string_view kTitleKey = "T=";
inline constexpr std::string_view kCommonNameKey = "CN=";
inline constexpr std::string_view kEmailKey = "/Email=";
inline constexpr std::string_view kComponentEnd = ",";

// "           Public Key Algorithm: rsaEncryption": from column 34 on.
inline constexpr int kAlgorithmLine = 12;
inline constexpr int kAlgorithmColumn = 34;
inline constexpr std::string_view kAlgorithmPrefix = "           Public Key Algorithm: ";
static_assert(kAlgorithmPrefix.size() + 1 == kAlgorithmColumn);

// The last line any field reads.
inline constexpr int kLastLine = kAlgorithmLine;

}  // namespace pemfields::dump::layout

#endif  // PEMFIELDS_DUMP_LAYOUT_H_
