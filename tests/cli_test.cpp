// The pemfields tool: a table of command lines, then the output forms in full.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/report.h"
#include "cli/run.h"
#include "tests/support.h"

namespace pemfields::cli {
namespace {

namespace fs = std::filesystem;

// The result of one call to Run: its exit status and everything it wrote to standard output and
// standard error.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// A stream buffer that refuses every byte, as a full disk does.
class FullBuffer : public std::streambuf {
 protected:
  // A default streambuf has no put area, so every character written reaches overflow; returning
  // eof makes each write fail and sets badbit on the stream, as a full disk would.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

// Calls Run the way main would, with captured streams. When input is given, terminal should be
// false so the tool reads standard input rather than reporting that no file was given. When full
// is true, standard output goes to the refusing stream, so Outcome.out comes back empty.
Outcome RunTool(std::vector<std::string> arguments, const std::string& input = "", bool terminal = true,
                bool full = false) {
  // Run reads argv[0] as the program name, so the test arguments start at index 1.
  arguments.insert(arguments.begin(), "pemfields");
  std::vector<const char*> argv;
  // These pointers point into the strings in arguments, which is not changed again and outlives
  // the Run call.
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  FullBuffer refusing;
  std::ostream full_out(&refusing);
  // The third member is standard output: the refusing stream when full is set, otherwise the
  // captured one.
  const int status = Run(static_cast<int>(argv.size()), argv.data(), {in, terminal, full ? full_out : out, err});
  return {status, out.str(), err.str()};
}

// The folder holding the sample listings, taken from the PEMFIELDS_EXAMPLES macro.
const std::string kExamples = PEMFIELDS_EXAMPLES;

// The sample listing with its subject line replaced.
std::string WithSubject(const std::string& subject) {
  // Index 9 is the subject line of the sample listing; only that line changes.
  std::vector<std::string> lines = testing::SampleLines();
  lines[9] = "        Subject: " + subject;
  return testing::Join(lines);
}

// A scratch folder as the working folder, with listings, a folder tree and
// odd files in it.
class CliTable : public ::testing::Test {
 protected:
  // Each row names its files relative to the scratch folder. The folder is made current, and the
  // old working folder is kept so TearDown can restore it. -x.pem starts with a dash for the --
  // rows, and comma.pem holds a comma and a quote for CSV quoting. sub holds an upper-case .PEM, a
  // non-PEM notes.txt, and a deeper folder that only -r should reach.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.Path(""));
    dir_.Write("a.pem", testing::Join(testing::SampleLines()));
    dir_.Write("b.pem", WithSubject("C=AA, CN=GG2"));
    dir_.Write("-x.pem", WithSubject("CN=dash"));
    dir_.Write("esc.pem", WithSubject("C=\x1b[31mRED, CN=x\x07y\x7f"));
    dir_.Write("comma.pem", WithSubject("CN=G,\"G"));
    fs::create_directories(dir_.Path("sub/deeper"));
    dir_.Write("sub/d.pem", testing::Join(testing::SampleLines()));
    dir_.Write("sub/c.PEM", testing::Join(testing::SampleLines()));
    dir_.Write("sub/notes.txt", "not a listing");
    dir_.Write("sub/deeper/e.pem", testing::Join(testing::SampleLines()));
#ifndef _WIN32
    ::mkfifo(dir_.Path("fifo.pem").c_str(), 0600);
    // This link points from sub/deeper back to sub, so a recursive walk of sub reaches sub again;
    // the recursive row expects that to be reported and to fail.
    fs::create_directory_symlink("..", dir_.Path("sub/deeper/loop"));
    // The newline in this name must come out escaped as \x0a.
    dir_.Write("new\nline.pem", testing::Join(testing::SampleLines()));
#endif
  }
  // The old folder is restored before dir_ is destroyed, so the scratch folder is no longer
  // current when it goes.
  void TearDown() override { fs::current_path(previous_); }

  testing::TempDir dir_;
  fs::path previous_;
};

// The full sample listing, given as standard input in the rows that read it.
const std::string kAll = testing::Join(testing::SampleLines());

// Each row is one command line. out_has and err_has are substrings that must appear; an empty one
// always matches, because find("") returns 0. out_lacks must not appear: by default the escape
// byte, but the folder row uses "e.pem" to show that subfolders are skipped without -r.
const struct Row {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string out_has;
  std::string err_has;
  std::string out_lacks = "\x1b";  // never a raw control byte
  std::string input = "";          // standard input, not a terminal when given
} kRows[] = {
    // A field list is one argument, repeatable, in any case; files stay files.
    {"fields before files", {"--fields", "Version", "a.pem", "b.pem"}, kOk, "b.pem\n  Version: 3\n", ""},
    {"fields with =",
     {"--fields=Version,CommonName", "a.pem", "b.pem"},
     kOk,
     "b.pem\n  Version: 3\n  CommonName: GG2\n",
     ""},
    {"repeated, any case",
     {"-f", "commonname", "-f", "VERSION", "a.pem"},
     kOk,
     "a.pem\n  Version: 3\n  CommonName: GG\n",
     ""},
    {"after --, every argument is a file", {"--", "-x.pem", "--json"}, kFailed, "-x.pem\n  Version: 3", ""},
    {"after --, a missing one fails as a file",
     {"-f", "Version", "--", "--json"},
     kFailed,
     "--json\n  Version: EFOpenError: Cannot open file --json: No such file or directory\n",
     ""},
    // Usage.
    {"version", {"--version"}, kOk, "pemfields " PEMFIELDS_VERSION "\n", ""},
    {"unknown option named", {"--bogus", "a.pem"}, kUsage, "", "--bogus"},
    {"unknown field lists the fields",
     {"--fields", "nope", "a.pem"},
     kUsage,
     "",
     "unknown field 'nope'; the fields are Version, SerialNumber, From, To, Duration, Country, State, Locality, "
     "Organization, OUnit, Title, CommonName, Email, Algorithm\n"},
    {"no file from a terminal", {}, kUsage, "", "no FILE given"},
    {"json and csv", {"--json", "--csv", "a.pem"}, kUsage, "", "excludes"},
    {"help", {"--help"}, kOk, "  13  Algorithm     text\n", ""},
    // Standard input, through the same reading as files.
    {"- reads standard input", {"-f", "CommonName", "-"}, kOk, "-\n  CommonName: GG\n", "", "\x1b", kAll},
    {"no file: standard input", {"-f", "Version"}, kOk, "-\n  Version: 3\n", "", "\x1b", kAll},
    {"standard input past the bound",
     {"-f", "Version", "-"},
     kFailed,
     "Version: EStreamError: Line too long in file -: a request reads at most 1024 KiB",
     "",
     "\x1b",
     std::string((1 << 20) + 10, 'a')},
    // Failures name their reason; control bytes never reach the terminal raw.
    {"missing file",
     {"-f", "Version", "missing.pem"},
     kFailed,
     "Version: EFOpenError: Cannot open file missing.pem: No such file or directory",
     ""},
    {"control bytes escaped",
     {"-f", "Country,CommonName", "esc.pem"},
     kOk,
     "  Country: \\x1b[31mRED\n  CommonName: x\\x07y\\x7f\n",
     ""},
    // Folders: the PEM files in them, sorted; -r for subfolders.
    {"folder", {"-f", "Version", "sub"}, kOk, "c.PEM\n  Version: 3\n\nsub", "", "e.pem"},
    {"csv",
     {"--csv", "-f", "Version,CommonName", "a.pem", "comma.pem", "missing.pem"},
     kFailed,
     "file,Version,CommonName\r\na.pem,3,GG\r\ncomma.pem,3,\"G,\"\"G\"\r\nmissing.pem,"
     "EFOpenError: Cannot open file missing.pem: No such file or directory,"
     "EFOpenError: Cannot open file missing.pem: No such file or directory\r\n",
     ""},
#ifndef _WIN32
    {"fifo", {"-f", "Version", "fifo.pem"}, kFailed, "Cannot open file fifo.pem: not a regular file", ""},
    {"line break in a name", {"-f", "Version", "new\nline.pem"}, kOk, "new\\x0aline.pem\n  Version: 3\n", ""},
    {"recursive, a loop reported",
     {"-r", "-f", "Version", "sub"},
     kFailed,
     "deeper/e.pem\n  Version: 3\n",
     "reached again through a symbolic link"},
#endif
};

// All rows share one fixture, so they see the same files. SCOPED_TRACE labels any failure with the
// row's name.
TEST_F(CliTable, EachCommandLine) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // An empty input counts as a terminal. For example, "no file from a terminal" gets a usage
    // error, while "no file: standard input" gets kAll and reads it.
    const Outcome o = RunTool(row.args, row.input, row.input.empty());
    EXPECT_EQ(o.status, row.status) << o.err;
    EXPECT_NE(o.out.find(row.out_has), std::string::npos) << o.out;
    EXPECT_NE(o.err.find(row.err_has), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(row.out_lacks), std::string::npos) << o.out;
  }
}

// A write error is reported, and the status says so, in every output form.
TEST_F(CliTable, OutputThatCannotBeWrittenFails) {
  // Covers the plain field listing, JSON and CSV.
  for (const char* form : {"--fields=Version", "--json", "--csv"}) {
    SCOPED_TRACE(form);
    // full=true makes every write to standard output fail.
    const Outcome o = RunTool({form, "a.pem"}, "", true, true);
    EXPECT_EQ(o.status, kOutputError);
    // Compared whole, so the message must appear exactly once, with nothing else on standard
    // error.
    EXPECT_EQ(o.err, "pemfields: cannot write to standard output\n");
  }
}

// With no --fields, every field is printed in table order, and a blank line separates the two
// files. The second file keeps /title= and /emailAddress= inside the values they follow, and the
// Algorithm value keeps its leading space.
TEST(Cli, ShowsEveryFieldOfTheSamples) {
  const Outcome o = RunTool({kExamples + "/reader-form.pem", kExamples + "/one-line-serial.pem"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kExamples +
                       "/reader-form.pem\n"
                       "  Version: 3\n  SerialNumber: 0x2a\n  From: 2025-01-01\n  To: 2026-01-01\n  Duration: 365\n"
                       "  Country: AA\n  State: BB\n  Locality: CC\n  Organization: DD\n  OUnit: EE\n  Title: FF\n"
                       "  CommonName: GG\n  Email: HH\n  Algorithm:  id-ecPublicKey\n\n" +
                       kExamples +
                       "/one-line-serial.pem\n"
                       "  Version: 3\n  SerialNumber: 0x1f\n  From: 2005-03-22\n  To: 2006-03-22\n  Duration: 365\n"
                       "  Country: AA\n  State: \n  Locality: CC\n  Organization: DD\n  OUnit: EE/title=FF\n"
                       "  Title: BB\n  CommonName: GG/emailAddress=HH\n  Email: \n  Algorithm:  rsaEncryption\n");
}

// A request has no validity dates: the text form prints an empty value, and JSON gives null.
TEST(Cli, RequestValidityShowsEmptyAndNull) {
  const Outcome request = RunTool({"--fields", "From,Duration", kExamples + "/request.pem"});
  EXPECT_EQ(request.status, 0);
  EXPECT_EQ(request.out, kExamples + "/request.pem\n  From: \n  Duration: \n");
  const Outcome json = RunTool({"--json", "--fields", "To", kExamples + "/request.pem"});
  EXPECT_TRUE(nlohmann::json::parse(json.out)[0]["To"].is_null());
}

// The "?" version makes one field fail, so the status is 1, but the report still holds every other
// field. The Version field becomes an object with an error key. ordered_json keeps insertion
// order, which is why "file" can be checked as the first of 15 keys: the file plus 14 fields.
TEST(Cli, JsonIsValidUtf8WithErrorsAsObjects) {
  testing::TempDir dir;
  std::vector<std::string> lines = testing::SampleLines();
  lines[9] = "x C=\xe9t\xc3\xa9, CN=\xff\x80/Email=\xe2\x82\xac\x1b";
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
  // The lone 0xE9 is not valid UTF-8, so it is read as Latin-1 é (C3 A9); the following C3 A9 is
  // already valid and is kept.
  EXPECT_EQ(report[0]["Country"], "\xc3\xa9t\xc3\xa9");  // a lone Latin-1 byte, then valid UTF-8
  // 0xFF and 0x80 are each read as one Latin-1 byte, giving U+00FF and U+0080.
  EXPECT_EQ(report[0]["CommonName"], "\xc3\xbf\xc2\x80");
  EXPECT_EQ(report[0]["Email"], "\xe2\x82\xac\x1b");  // JSON escapes it itself
  // The JSON writer escapes the escape byte, so the raw byte never appears in the output.
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
  std::vector<std::string> keys;
  for (const auto& item : report[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys.front(), "file");
  EXPECT_EQ(keys.size(), 15u);
}

// Valid sequences pass through unchanged. Each byte of an ill-formed sequence is mapped on its own
// as Latin-1: for example, the overlong C0 AF becomes U+00C0 U+00AF, which is C3 80 C2 AF.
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
  // Structured bindings split each pair into the input and the expected UTF-8.
  for (const auto& [in, out] : cases) EXPECT_EQ(ToUtf8(in), out);
}

}  // namespace
}  // namespace pemfields::cli
