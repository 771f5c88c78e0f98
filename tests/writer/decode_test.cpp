// Decoding certificates and requests encoded here by hand, through the platform's decoder (OpenSSL's libcrypto,
// or crypt32 under Wine) and the pure reading: which string kinds, numbers and blocks are taken, which refused.
#include "writer/decode.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/der.h"
#include "tests/support/support.h"
#include "tests/writer/number_rows.h"
#include "writer/pem.h"
#include "writer/reading.h"

namespace pemfields::testing {
namespace {

using writer::Attribute;
using writer::Facts;
using writer::ObjectKind;

// --- DER written by hand ---------------------------------------------------------

std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (const int b : list) out += static_cast<char>(b);
  return out;
}

// One element: its identifier octet, a definite length, its content.
std::string Tlv(int identifier, const std::string& content) {
  std::string length;
  if (content.size() < 0x80) {
    length = std::string(1, static_cast<char>(content.size()));
  } else {
    for (size_t rest = content.size(); rest > 0; rest >>= 8) length.insert(0, 1, static_cast<char>(rest & 0xFF));
    length.insert(0, 1, static_cast<char>(0x80 | length.size()));
  }
  return static_cast<char>(identifier) + length + content;
}

std::string Sequence(std::initializer_list<std::string> elements) {
  std::string content;
  for (const std::string& element : elements) content += element;
  return Tlv(0x30, content);
}

std::string Algorithm(const char* dotted) { return Sequence({Tlv(0x06, Oid(dotted)), Tlv(0x05, "")}); }

// A name of one attribute per component.
std::string NameOf(const std::vector<Attribute>& attributes) {
  std::string components;
  for (const Attribute& a : attributes) components += Tlv(0x31, Sequence({Tlv(0x06, a.type), Tlv(a.tag, a.bytes)}));
  return Tlv(0x30, components);
}

const Attribute kIssuerCn{Oid("2.5.4.3"), writer::kUtf8String, "Issuer", false};
const Attribute kSubjectCn{Oid("2.5.4.3"), writer::kPrintableString, "host", false};

std::string Key() { return Sequence({Algorithm("1.2.840.113549.1.1.1"), Tlv(0x03, Bytes({0x00, 0x30, 0x00}))}); }

// A certificate; `version` is the INTEGER's content, nullopt to leave it out.
std::string Certificate(const std::optional<std::string>& version, const std::string& serial,
                        const std::vector<Attribute>& issuer, const std::vector<Attribute>& subject) {
  const std::string tbs = Sequence(
      {version ? Tlv(0xA0, Tlv(0x02, *version)) : "", Tlv(0x02, serial), Algorithm("1.2.840.113549.1.1.11"),
       NameOf(issuer), Sequence({Tlv(0x17, "250101000000Z"), Tlv(0x17, "260101000000Z")}), NameOf(subject), Key()});
  return Sequence({tbs, Algorithm("1.2.840.113549.1.1.11"), Tlv(0x03, Bytes({0x00, 0x01}))});
}

std::string Request(const std::string& version, const std::vector<Attribute>& subject) {
  const std::string info = Sequence({Tlv(0x02, version), NameOf(subject), Key(), Tlv(0xA0, "")});
  return Sequence({info, Algorithm("1.2.840.113549.1.1.11"), Tlv(0x03, Bytes({0x00, 0x01}))});
}

// The facts, or nullopt when refused.
std::optional<Facts> Decoded(ObjectKind kind, const std::string& der) {
  try {
    return writer::Decode(kind, der);
  } catch (const writer::DecodeError&) {
    return std::nullopt;
  }
}

TEST(Decode, AHandMadeCertificateAndRequest) {
  const std::optional<Facts> certificate =
      Decoded(ObjectKind::kCertificate, Certificate(Int(2), "\x2a", {kIssuerCn}, {kSubjectCn}));
  ASSERT_TRUE(certificate);
  EXPECT_EQ(certificate->version, Int(2));
  EXPECT_EQ(certificate->serial, "\x2a");
  EXPECT_EQ(certificate->not_before.text, "250101000000Z");
  EXPECT_EQ(certificate->issuer.size(), 1u);
  ASSERT_EQ(certificate->subject.size(), 1u);
  EXPECT_EQ(certificate->subject[0].bytes, "host");
  EXPECT_EQ(certificate->key_algorithm, Oid("1.2.840.113549.1.1.1"));
  const std::optional<Facts> request = Decoded(ObjectKind::kRequest, Request(Int(0), {kSubjectCn}));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->version, Int(0));
  ASSERT_EQ(request->subject.size(), 1u);
  EXPECT_EQ(request->subject[0].tag, writer::kPrintableString);
}

// Which values a name may hold, by string kind, well-formed and not: known
// answers, through the pure reading alone and through each decoder, in a
// certificate's subject and issuer and a request's subject.
TEST(Decode, NameValuesByKind) {
  const struct {
    int tag;
    std::string bytes;
    bool taken;
  } rows[] = {
      {writer::kUtf8String, "caf\xc3\xa9", true},
      {writer::kUtf8String, "", true},
      {writer::kUtf8String, "\xff", false},
      {writer::kUtf8String, "\xc0\xaf", false},      // overlong
      {writer::kUtf8String, "\xed\xa0\x80", false},  // a surrogate
      {writer::kUtf8String, "\xe2\x82", false},      // cut short
      {writer::kPrintableString, "AA", true},
      {writer::kIa5String, "a@b", true},
      {writer::kT61String, "caf\xe9", true},
      {writer::kNumericString, "123", true},
      {writer::kBmpString, Bytes({0x00, 0x41, 0xff, 0xfd}), true},
      {writer::kBmpString, "", true},
      {writer::kBmpString, Bytes({0x00, 0x41, 0x00}), false},  // odd length
      {writer::kBmpString, Bytes({0x00}), false},
      {writer::kBmpString, Bytes({0xd8, 0x3d, 0xde, 0x00}), false},  // surrogates, even as a pair
      {writer::kBmpString, Bytes({0xdc, 0x00}), false},
      {writer::kUniversalString, Bytes({0x00, 0x10, 0xff, 0xff, 0x00, 0x00, 0x00, 0x41}), true},
      {writer::kUniversalString, "", true},
      {writer::kUniversalString, Bytes({0x00, 0x00, 0x00, 0x41, 0x00}), false},  // 5 bytes
      {writer::kUniversalString, Bytes({0x00, 0x00, 0x41}), false},              // 3 bytes
      {writer::kUniversalString, Bytes({0x00, 0x00, 0xd8, 0x00}), false},        // a surrogate
      {writer::kUniversalString, Bytes({0x00, 0x11, 0x00, 0x00}), false},        // past U+10FFFF
      {writer::kBitString, Bytes({0x00, 0xff}), true},
      {writer::kBitString, Bytes({0x07, 0x80}), true},
      {writer::kBitString, Bytes({0x08, 0x00}), false},
      {writer::kBitString, "", false},
      {writer::kBoolean, Bytes({0xff}), false},
      {writer::kInteger, Bytes({0x01}), false},
      {writer::kOctetString, "x", false},
      {writer::kNull, "", false},
      {writer::kObjectIdentifier, Bytes({0x2a}), false},
      {writer::kEnumerated, Bytes({0x01}), false},
      {writer::kVideotexString, "x", false},
      {writer::kUtcTime, "250101000000Z", false},
      {writer::kGeneralizedTime, "20250101000000Z", false},
      {writer::kGraphicString, "x", false},
      {writer::kVisibleString, "x", false},
      {writer::kGeneralString, "x", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.tag) + " " + ::testing::PrintToString(row.bytes));
    const Attribute value{Oid("2.5.4.10"), row.tag, row.bytes, false};

    Facts facts = Clean();
    facts.subject.push_back(value);
    EXPECT_EQ(Readable(facts), row.taken) << "the pure reading";

    const std::optional<Facts> in_subject =
        Decoded(ObjectKind::kCertificate, Certificate(Int(2), "\x01", {kIssuerCn}, {kSubjectCn, value}));
    EXPECT_EQ(in_subject.has_value(), row.taken) << "a certificate's subject";
    if (in_subject) {
      ASSERT_EQ(in_subject->subject.size(), 2u);
      EXPECT_EQ(in_subject->subject[1].tag, row.tag);
      EXPECT_EQ(in_subject->subject[1].bytes, row.bytes);
    }
    EXPECT_EQ(Decoded(ObjectKind::kCertificate, Certificate(Int(2), "\x01", {value}, {kSubjectCn})).has_value(),
              row.taken)
        << "a certificate's issuer";
    EXPECT_EQ(Decoded(ObjectKind::kRequest, Request(Int(0), {value})).has_value(), row.taken) << "a request's subject";
  }
}

// A name's structure: each component a SET of attributes, each attribute
// a SEQUENCE of exactly an identifier and a value.
TEST(Decode, NameShapes) {
  const std::string cn = Tlv(0x06, Oid("2.5.4.3"));
  const std::string value = Tlv(0x13, "host");
  const struct {
    const char* what;
    std::string name;
    bool taken;
  } rows[] = {
      {"one attribute", Tlv(0x30, Tlv(0x31, Sequence({cn, value}))), true},
      {"two values in one component", Tlv(0x30, Tlv(0x31, Sequence({cn, value}) + Sequence({cn, value}))), true},
      {"an empty name", Tlv(0x30, ""), true},
      {"a third element in an attribute", Tlv(0x30, Tlv(0x31, Sequence({cn, value, value}))), false},
      {"an attribute of one element", Tlv(0x30, Tlv(0x31, Sequence({cn}))), false},
      {"a type that is no identifier", Tlv(0x30, Tlv(0x31, Sequence({Tlv(0x02, "\x01"), value}))), false},
      {"a component that is no SET", Tlv(0x30, Sequence({Sequence({cn, value})})), false},
      {"a value in another class", Tlv(0x30, Tlv(0x31, Sequence({cn, Tlv(0x80, "host")}))), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string tbs = Sequence(
        {Tlv(0xA0, Tlv(0x02, Int(2))), Tlv(0x02, "\x01"), Algorithm("1.2.840.113549.1.1.11"), NameOf({kIssuerCn}),
         Sequence({Tlv(0x17, "250101000000Z"), Tlv(0x17, "260101000000Z")}), row.name, Key()});
    const std::string der = Sequence({tbs, Algorithm("1.2.840.113549.1.1.11"), Tlv(0x03, Bytes({0x00, 0x01}))});
    EXPECT_EQ(Decoded(ObjectKind::kCertificate, der).has_value(), row.taken);
  }
}

// Serial numbers and versions through each decoder, in a certificate and in a request.
TEST(Decode, SerialsAndVersions) {
  for (const SerialRow& row : kSerialRows) {
    SCOPED_TRACE(::testing::PrintToString(row.serial));
    const std::optional<Facts> facts =
        Decoded(ObjectKind::kCertificate, Certificate(Int(2), row.serial, {kIssuerCn}, {kSubjectCn}));
    EXPECT_EQ(facts.has_value(), row.taken);
    if (facts) {
      EXPECT_EQ(facts->serial, row.serial);
    }
  }
  for (const VersionRow& row : kVersionRows) {
    SCOPED_TRACE(row.version ? ::testing::PrintToString(*row.version) : "left out");
    const std::optional<Facts> facts =
        Decoded(ObjectKind::kCertificate, Certificate(row.version, "\x01", {kIssuerCn}, {kSubjectCn}));
    EXPECT_EQ(facts.has_value(), row.taken);
    if (facts) {
      EXPECT_EQ(facts->version, row.version.value_or(""));
    }
    if (row.version) {
      EXPECT_EQ(Decoded(ObjectKind::kRequest, Request(*row.version, {kSubjectCn})).has_value(), row.taken);
    }
  }
}

// A block whose BEGIN line names no label is of no kind: passed over, as a
// key is, though its data is a certificate.
TEST(Decode, AnEmptyLabelNamesNoKind) {
  const std::string der = Certificate(Int(2), "\x01", {kIssuerCn}, {kSubjectCn});
  for (const std::string label : {"", "CERTIFICATE"}) {
    std::istringstream in("-----BEGIN " + label + "-----\n" + writer::Base64Encode(der) + "\n-----END " + label +
                          "-----\n");
    writer::BlockReader reader(in);
    writer::Block block;
    ASSERT_TRUE(reader.Next(block));
    const writer::Decoded decoded = writer::DecodeBlock(block);
    EXPECT_EQ(decoded.outcome, label.empty() ? writer::Decoded::Outcome::kOtherKind : writer::Decoded::Outcome::kFacts)
        << label;
    EXPECT_EQ(decoded.facts.has_value(), !label.empty()) << label;
    EXPECT_EQ(decoded.account, "");
  }
}

// DER that neither decoder takes: the same words on every platform, the
// library's own text at most after them in parentheses, and what the DER
// is when its shape tells.
TEST(Decode, RefusedDerIsWordedAlikeAndNamedWhenItCanBe) {
  const std::string algorithm = Algorithm("1.2.840.113549.1.1.11");
  const std::string times = Tlv(0x17, "250101000000Z") + Tlv(0x17, "260101000000Z");
  const std::string crl_list = NameOf({kIssuerCn}) + times;
  const std::string pkcs12_content = Sequence({Tlv(0x06, Oid("1.2.840.113549.1.7.1")), Tlv(0xA0, Tlv(0x04, "x"))});
  const struct {
    const char* what;
    std::string der;
    std::string words;  // what the account starts with
    writer::OtherDer other;
  } rows[] = {
      {"a broken element inside", Tlv(0x30, Bytes({0x02, 0x05, 0x01})), "a damaged certificate",
       writer::OtherDer::kUnknown},
      {"a CRL", Sequence({Tlv(0x30, Tlv(0x02, Int(1)) + algorithm + crl_list), algorithm, Tlv(0x03, Bytes({0, 1}))}),
       "", writer::OtherDer::kCrl},
      {"a CRL of version 1", Sequence({Tlv(0x30, algorithm + crl_list), algorithm, Tlv(0x03, Bytes({0, 1}))}), "",
       writer::OtherDer::kCrl},
      {"a PKCS#12 file", Sequence({Tlv(0x02, "\x03"), pkcs12_content, Sequence({algorithm})}), "",
       writer::OtherDer::kPkcs12},
      {"another version first", Sequence({Tlv(0x02, "\x02"), pkcs12_content}), "", writer::OtherDer::kUnknown},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::istringstream in(row.der);
    writer::BlockReader reader(in);
    writer::Block block;
    ASSERT_TRUE(reader.Next(block));
    const writer::Decoded decoded = writer::DecodeBlock(block);
    EXPECT_EQ(decoded.outcome, writer::Decoded::Outcome::kUndecodable);
    EXPECT_EQ(decoded.other, row.other);
    const std::string& account = decoded.account;
    EXPECT_EQ(account.substr(0, row.words.size()), row.words) << account;
    const std::string rest = account.substr(std::min(row.words.size(), account.size()));
    if (!row.words.empty()) {
      EXPECT_TRUE(rest.empty() || (rest.rfind(" (", 0) == 0 && rest.back() == ')')) << account;
    }
  }
}

}  // namespace
}  // namespace pemfields::testing
