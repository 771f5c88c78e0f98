// The pemfields tool: text and JSON output, failures, usage, and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/report.h"
#include "tests/support.h"

namespace pemfields::cli {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunTool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "pemfields");
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = Run(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

const std::string kExamples = PEMFIELDS_EXAMPLES;

TEST(Cli, ShowsEveryFieldOfTheSamples) {
  const Outcome o = RunTool({kExamples + "/reader-form.pem", kExamples + "/one-line-serial.pem"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string expected =
      kExamples +
      "/reader-form.pem\n"
      "  Version: 3\n  SerialNumber: 0x2a\n  From: 2025-01-01\n  To: 2026-01-01\n  Duration: 365\n"
      "  Country: AA\n  State: BB\n  Locality: CC\n  Organization: DD\n  OUnit: EE\n  Title: FF\n"
      "  CommonName: GG\n  Email: HH\n  Algorithm:  id-ecPublicKey\n\n" +
      kExamples + "/one-line-serial.pem\n";
  EXPECT_EQ(o.out.substr(0, expected.size()), expected);
}

TEST(Cli, ReportsFailuresAndExitsOne) {
  testing::TempDir dir;
  const std::string missing = dir.Path("missing.pem");
  const Outcome o = RunTool({"--fields", "Version,CommonName", missing});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, missing + "\n  Version: EFOpenError: Cannot open file " + missing +
                       "\n  CommonName: EFOpenError: Cannot open file " + missing + "\n");
  // A request's validity is no failure: it shows as empty.
  const Outcome request = RunTool({"--fields", "From,Duration", kExamples + "/request.pem"});
  EXPECT_EQ(request.status, 0);
  EXPECT_EQ(request.out, kExamples + "/request.pem\n  From: \n  Duration: \n");
}

TEST(Cli, JsonIsValidUtf8WithErrorsAsObjects) {
  testing::TempDir dir;
  std::vector<std::string> lines = testing::SampleLines();
  lines[9] = "x C=\xe9t\xc3\xa9, CN=\xff\x80/Email=\xe2\x82\xac";
  lines[2] = "        Version: ?";
  const std::string path = dir.Write("latin.pem", testing::Join(lines));
  const Outcome o = RunTool({"--json", path});
  EXPECT_EQ(o.status, 1);
  const auto report = nlohmann::ordered_json::parse(o.out);  // throws on anything but valid UTF-8 JSON
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0]["file"], path);
  EXPECT_EQ(report[0]["Version"]["error"], "EConvertError: '?' is not a valid integer value");
  EXPECT_EQ(report[0]["Duration"], 365);
  EXPECT_EQ(report[0]["From"], "2005-03-22");
  EXPECT_EQ(report[0]["Country"], "\xc3\xa9t\xc3\xa9");  // a lone Latin-1 byte, then valid UTF-8
  EXPECT_EQ(report[0]["CommonName"], "\xc3\xbf\xc2\x80");
  EXPECT_EQ(report[0]["Email"], "\xe2\x82\xac");
  std::vector<std::string> keys;
  for (const auto& item : report[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys.front(), "file");
  EXPECT_EQ(keys.size(), 15u);

  const Outcome request = RunTool({"--json", "--fields", "To", kExamples + "/request.pem"});
  EXPECT_TRUE(nlohmann::json::parse(request.out)[0]["To"].is_null());
}

TEST(Cli, BadUsageExitsTwo) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--fields", "Nope", "x.pem"}, {"--bogus", "x.pem"}}) {
    const Outcome o = RunTool(arguments);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("Usage"), std::string::npos) << o.err;
  }
  EXPECT_EQ(RunTool({"--help"}).status, 0);
}

TEST(ToUtf8, KeepsWellFormedSequencesAndReadsOtherBytesAsLatin1) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xe9", "\xc3\xa9"},
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                          // overlong
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},              // surrogate
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // past U+10FFFF
      {"\xe2\x82", "\xc3\xa2\xc2\x82"},                          // cut short
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ToUtf8(in), out);
}

}  // namespace
}  // namespace pemfields::cli
