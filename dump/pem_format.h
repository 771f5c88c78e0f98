// The PEM armour that follows a listing: the lines that open and close an encoded block, and the labels of the
// objects the listings describe, stated once for the reader that stops at a block and the writer that makes one.
#ifndef PEMFIELDS_DUMP_PEM_FORMAT_H_
#define PEMFIELDS_DUMP_PEM_FORMAT_H_

#include <string_view>

#include "text/text.h"

namespace pemfields::dump::pem {

// "-----BEGIN CERTIFICATE-----": the opening marker, the label, the dashes.
inline constexpr std::string_view kBeginMarker = "-----BEGIN ";
inline constexpr std::string_view kEndMarker = "-----END ";
inline constexpr std::string_view kDashes = "-----";

// Certificate tools accept a UTF-8 byte order mark before the first line.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `text` without the byte order mark it may start with.
constexpr std::string_view WithoutByteOrderMark(std::string_view text) {
  return text::StartsWith(text, kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// The labels a certificate or a request is written under, and the older
// spellings still read.
inline constexpr std::string_view kCertificateLabel = "CERTIFICATE";
inline constexpr std::string_view kOldCertificateLabel = "X509 CERTIFICATE";
inline constexpr std::string_view kTrustedCertificateLabel = "TRUSTED CERTIFICATE";
inline constexpr std::string_view kRequestLabel = "CERTIFICATE REQUEST";
inline constexpr std::string_view kNewRequestLabel = "NEW CERTIFICATE REQUEST";

}  // namespace pemfields::dump::pem

#endif  // PEMFIELDS_DUMP_PEM_FORMAT_H_
