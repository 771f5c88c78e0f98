// The pemfields tool: a table of command lines, then the output forms in full.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <set>
#endif

#include "check/check.h"
#include "check/mend.h"
#include "cli/command_line.h"
#include "cli/manual.h"
#include "cli/report.h"
#include "cli/run.h"
#include "cli/workers.h"
#include "files/replace.h"
#include "files/walk.h"
#include "tests/check/mend_rows.h"
#include "tests/support/support.h"
#include "writer/pem.h"

namespace pemfields::cli {
namespace {

namespace fs = std::filesystem;

using testing::BlockOf;
using testing::MendRow;
using testing::Outcome;
using testing::ReadAll;
using testing::RunTool;

const std::string kExamples = PEMFIELDS_EXAMPLES;

// The sample listing with its subject line replaced.
std::string WithSubject(const std::string& subject) {
  std::vector<std::string> lines = testing::SampleLines();
  lines[9] = "        Subject: " + subject;
  return testing::Join(lines);
}

// A scratch folder as the working folder, with listings, a folder tree and
// odd files in it.
class CliTable : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.Path(""));
    dir_.Write("a.pem", testing::Join(testing::SampleLines()));
    dir_.Write("b.pem", WithSubject("C=AA, CN=GG2"));
    dir_.Write("-x.pem", WithSubject("CN=dash"));
    dir_.Write("esc.pem", WithSubject("C=\x1b[31mRED, CN=x\x07y\x7f"));
    dir_.Write("comma.pem", WithSubject("CN=G,\"G"));
    dir_.Write("formula.pem", WithSubject("O=+1, CN==HYPERLINK(\"http://x\",\"click\")/Email=@x"));
    std::vector<std::string> lines = testing::SampleLines();
    std::swap(lines[7], lines[8]);  // To before From: a negative Duration
    dir_.Write("backwards.pem", testing::Join(lines));
    dir_.Write("empty.pem", "");
    dir_.Write("short.pem", "Certificate:\n    Data:\n");
    lines = testing::SampleLines();
    lines.resize(11);  // no line 11: Algorithm alone fails
    dir_.Write("cut.pem", testing::Join(lines));
    lines = testing::SampleLines();
    lines[11] += std::string(1 << 20, 'x');  // Algorithm alone past the bound a request reads
    dir_.Write("long.pem", testing::Join(lines));
    fs::create_directories(dir_.Path("sub/deeper"));
    dir_.Write("sub/d.pem", testing::Join(testing::SampleLines()));
    dir_.Write("sub/c.PEM", testing::Join(testing::SampleLines()));
    dir_.Write("sub/notes.txt", "not a listing");
    dir_.Write("sub/deeper/e.pem", testing::Join(testing::SampleLines()));
    fs::create_directories(dir_.Path("void"));
    fs::create_directories(dir_.Path("none"));
    dir_.Write("none/notes.txt", "not a listing");
    dir_.Write("none/site.CRT", "no certificate here");
#ifndef _WIN32
    ::mkfifo(dir_.Path("fifo.pem").c_str(), 0600);
    fs::create_directory_symlink("..", dir_.Path("sub/deeper/loop"));
    dir_.Write("new\nline.pem", testing::Join(testing::SampleLines()));
    // A link that sorts before the folder it leads to: the folder is read
    // under its own name, the link named as the repeat.
    fs::create_directories(dir_.Path("t/Up"));
    fs::create_directories(dir_.Path("t/a"));
    dir_.Write("t/a/f.pem", testing::Join(testing::SampleLines()));
    fs::create_directory_symlink("../a", dir_.Path("t/Up/link"));
#endif
  }
  void TearDown() override { fs::current_path(previous_); }

  testing::TempDir dir_;
  fs::path previous_;
};

const std::string kAll = testing::Join(testing::SampleLines());

const struct Row {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string out_has;
  std::string err_has;             // empty: standard error stays empty
  std::string out_lacks = "\x1b";  // never a raw control byte
  std::string input = "";          // standard input, not a terminal when given
} kRows[] = {
    // A field list is one argument, repeatable, names in any case or numbers, blanks around commas.
    {"fields before files", {"--fields", "Version", "a.pem", "b.pem"}, kOk, "b.pem\n  Version: 3\n", ""},
    {"fields with =",
     {"--fields=Version,CommonName", "a.pem", "b.pem"},
     kOk,
     "b.pem\n  Version: 3\n  CommonName: GG2\n",
     ""},
    // Fields come in the order first named, each once.
    {"repeated, any case",
     {"-f", "commonname", "-f", "VERSION,CommonName", "a.pem"},
     kOk,
     "a.pem\n  CommonName: GG\n  Version: 3\n",
     "",
     "Version: 3\n  CommonName"},
    {"blanks around commas",
     {"-f", "CommonName , To", "a.pem"},
     kOk,
     "a.pem\n  CommonName: GG\n  To: 2006-03-22\n",
     ""},
    {"by number", {"-f", "11,0", "a.pem"}, kOk, "a.pem\n  CommonName: GG\n  Version: 3\n", ""},
    {"in the order named, as CSV",
     {"--csv", "-f", "To,0", "a.pem"},
     kOk,
     "file,To,To_error,Version,Version_error,differs,error\r\na.pem,2006-03-22,,3,,,\r\n",
     ""},
    // A field past the bound fails alone, wherever it is named.
    {"a line too long named first", {"-f", "Algorithm,Version", "long.pem"}, kFailed, "  Version: 3\n", ""},
    {"an empty name refused",
     {"-f", "CommonName,,To", "a.pem"},
     kUsage,
     "",
     "an empty field name in --fields 'CommonName,,To'; separate the names with single commas"},
    {"an empty list refused", {"-f", "", "a.pem"}, kUsage, "", "an empty field name"},
    {"a number past the fields", {"-f", "14", "a.pem"}, kUsage, "", "unknown field '14'"},
    {"after --, every argument is a file",
     {"--", "-x.pem", "--json"},
     kFailed,
     "-x.pem\n  Version: 3",
     "pemfields: --json: No such file or directory\n"},
    // Usage: one usage line, every option works in its mode or is named.
    {"version", {"--version"}, kOk, "pemfields " PEMFIELDS_VERSION "\n", ""},
    {"version, short", {"-V"}, kOk, "pemfields " PEMFIELDS_VERSION "\n", ""},
    {"unknown option named", {"--bogus", "a.pem"}, kUsage, "", "--bogus"},
    // A near miss names the option meant: letters swapped, one missing, one extra, a value given.
    {"swapped letters", {"--jsno", "a.pem"}, kUsage, "", "did you mean --json?"},
    {"a letter missing", {"--recursve", "a.pem"}, kUsage, "", "did you mean --recursive?"},
    {"a letter more", {"--lissting", "a.pem"}, kUsage, "", "did you mean --listing?"},
    {"with a value", {"--fieds=To", "a.pem"}, kUsage, "", "did you mean --fields?"},
    // Longer than a short string's own storage, so a read before it is one the sanitizer sees.
    {"a word more", {"--recursive-deep", "a.pem"}, kUsage, "", "did you mean --recursive?"},
    // Two options run together: the one it starts with, not the shorter one it ends in.
    {"run together", {"--checkcsv", "a.pem"}, kUsage, "", "did you mean --check?"},
    // A mistyped field gets the one meant, in any case; a subject's key gets its field.
    {"field misspelt",
     {"-f", "Organisation", "a.pem"},
     kUsage,
     "",
     "unknown field 'Organisation'; did you mean Organization?\n"},
    {"field letter missing", {"-f", "To,Comonname", "a.pem"}, kUsage, "", "'Comonname'; did you mean CommonName?\n"},
    {"field by its key", {"-f", "cn", "a.pem"}, kUsage, "", "unknown field 'cn'; did you mean CommonName?\n"},
    {"a key in any case", {"-f", "EMAIL,Ou", "a.pem"}, kUsage, "", "unknown field 'Ou'; did you mean OUnit?\n"},
    {"unknown field lists the fields",
     {"--fields", "nope", "a.pem"},
     kUsage,
     "",
     "unknown field 'nope'; the fields are Version, SerialNumber, From, To, Duration, Country, State, Locality, "
     "Organization, OUnit, Title, CommonName, Email, Algorithm (or 0 to 13)\n"
     "Usage: pemfields [OPTIONS] [FILE|FOLDER|-]...\n"},
    {"no file from a terminal",
     {},
     kUsage,
     "",
     "no FILE given, and standard input is a terminal; name a file or folder, or pipe a listing in"},
    // Every usage error says what to do.
    {"json and csv", {"--json", "--csv", "a.pem"}, kUsage, "", "--json and --csv cannot be used together; choose one"},
    {"--fields alone", {"--fields"}, kUsage, "", "--fields needs a value, as in '--fields Version,CommonName'"},
    {"--in-place alone",
     {"--in-place", "a.pem"},
     kUsage,
     "",
     "--in-place works only with --listing --in-place; add --listing"},
    {"-o without --listing", {"-o", "q.pem", "a.pem"}, kUsage, "", "-o"},
    {"standard input twice", {"-", "-"}, kUsage, "", "named more than once; name it once", "\x1b", kAll},
    {"--check of standard input",
     {"--check", "-"},
     kUsage,
     "",
     "--check works on files, not on standard input (-); save the input to a file and name that",
     "\x1b",
     kAll},
    {"--force without --listing",
     {"--force", "a.pem"},
     kUsage,
     "",
     "--force is for --listing, not for reading fields; leave it out"},
    {"two modes",
     {"--check", "--listing", "a.pem"},
     kUsage,
     "",
     "--listing and --check cannot be used together; choose one"},
    {"--json with --listing",
     {"--listing", "--json", "a.pem"},
     kUsage,
     "",
     "--json is for reading fields or --check, not for --listing"},
    // An option is named as typed.
    {"-f with --listing", {"--listing", "-f", "To", "a.pem"}, kUsage, "", "pemfields: -f is for reading fields"},
    {"--fields with --listing", {"--listing", "--fields", "To", "a.pem"}, kUsage, "", "pemfields: --fields is for"},
    // A flag given a value refuses it, whatever the value and the flag, before anything is read or written.
    {"--in-place=false",
     {"--listing", "--in-place=false", "a.pem"},
     kUsage,
     "",
     "pemfields: --in-place takes no value"},
    {"--check=0", {"--check=0", "a.pem"}, kUsage, "", "pemfields: --check takes no value"},
    {"--listing=0", {"--listing=0", "a.pem"}, kUsage, "", "pemfields: --listing takes no value"},
    {"--json=banana", {"--json=banana", "a.pem"}, kUsage, "", "pemfields: --json takes no value"},
    {"--json=0", {"--json=0", "a.pem"}, kUsage, "", "pemfields: --json takes no value"},
    {"--json=", {"--json=", "a.pem"}, kUsage, "", "pemfields: --json takes no value"},
    {"-r=1, short", {"-r=1", "sub"}, kUsage, "", "pemfields: -r takes no value"},
    {"--version=0", {"--version=0"}, kUsage, "", "pemfields: --version takes no value"},
    // "--fields=" with nothing after it never takes the next argument as its value.
    {"--fields= FILE", {"--fields=", "a.pem"}, kUsage, "", "pemfields: --fields needs a value"},
    // Usage names only what was typed: the option that does not belong, no standard input not named.
    {"one mode option too many",
     {"--listing", "--check", "--in-place", "a.pem"},
     kUsage,
     "",
     "pemfields: --check cannot be used with --listing --in-place; leave it out"},
    {"--check with no file",
     {"--check"},
     kUsage,
     "",
     "pemfields: --check works on files; name a file or folder",
     "\x1b",
     kAll},
    // Standard input, through the same reading as files.
    {"- reads standard input", {"-f", "CommonName", "-"}, kOk, "-\n  CommonName: GG\n", "", "\x1b", kAll},
    {"no file: standard input", {"-f", "Version"}, kOk, "-\n  Version: 3\n", "", "\x1b", kAll},
    // A file that cannot be read at all: one line on standard error, the reason once in its record.
    {"standard input past the bound",
     {"-f", "Version,To", "-"},
     kFailed,
     "-\n  error: lines too long: a request reads at most 1024 KiB\n",
     "pemfields: -: lines too long: a request reads at most 1024 KiB\n",
     "Version",
     std::string((1 << 20) + 10, 'a')},
    {"missing file",
     {"-f", "Version,To", "missing.pem"},
     kFailed,
     "missing.pem\n  error: No such file or directory\n",
     "pemfields: missing.pem: No such file or directory\n",
     "Version"},
    {"empty file",
     {"empty.pem"},
     kFailed,
     "empty.pem\n  error: empty file\n",
     "pemfields: empty.pem: empty file\n",
     "List"},
    {"too few lines",
     {"short.pem"},
     kFailed,
     "short.pem\n  error: not a listing: fewer than 5 lines\n",
     "pemfields: short.pem: not a listing: fewer than 5 lines\n",
     "Version"},
    {"--check: the system's reason",
     {"--check", "--json", "a.pem", "missing.pem"},
     kFailed,
     "      \"file\": \"missing.pem\",\n      \"state\": \"failed\",\n      \"differs\": null,\n"
     "      \"error\": \"No such file or directory\",\n",
     "pemfields: missing.pem: No such file or directory\n"},
    {"json: a member",
     {"--json", "a.pem", "missing.pem"},
     kFailed,
     "      \"file\": \"missing.pem\",\n      \"error\": \"No such file or directory\",\n      \"differs\": null,\n",
     "pemfields: missing.pem: No such file or directory\n"},
    // A field that fails alone keeps its error in its place, without a class name.
    {"a field alone",
     {"-f", "CommonName,Algorithm", "cut.pem"},
     kFailed,
     "cut.pem\n  CommonName: GG\n  Algorithm: the listing has no line 11\n",
     "",
     "Error"},
    {"control bytes escaped",
     {"-f", "Country,CommonName", "esc.pem"},
     kOk,
     "  Country: \\x1b[31mRED\n  CommonName: x\\x07y\\x7f\n",
     ""},
    // Folders: the PEM files in them, sorted; -r for subfolders; none found is a failure.
    {"folder", {"-f", "Version", "sub"}, kOk, "c.PEM\n  Version: 3\n\nsub", "", "e.pem"},
    {"a folder with no listing",
     {"none"},
     kFailed,
     "",
     "no input found: the folders named hold no listing files (*.pem)\n"},
    {"a folder named twice",
     {"-f", "Version", "sub", "sub"},
     kOk,
     "d.pem",
     "pemfields: sub: skipped: named more than once"},
    // CSV: RFC 4180, no cell a spreadsheet runs as a formula, an error column.
    {"csv",
     {"--csv", "-f", "Version,CommonName", "a.pem", "comma.pem", "missing.pem"},
     kFailed,
     "file,Version,Version_error,CommonName,CommonName_error,differs,error\r\na.pem,3,,GG,,,\r\n"
     "comma.pem,3,,\"G,\"\"G\",,,\r\nmissing.pem,,No such file or directory,,No such file or directory,,"
     "No such file or directory\r\n",
     "pemfields: missing.pem: No such file or directory\n"},
    {"csv formulas made text",
     {"--csv", "-f", "Duration,Organization,CommonName,Email", "formula.pem", "backwards.pem", "--", "-x.pem"},
     kOk,
     "formula.pem,365,,'+1,,\"'=HYPERLINK(\"\"http://x\"\",\"\"click\"\")\",,'@x,,,\r\n"
     "backwards.pem,-365,,DD,,GG,,HH,,,\r\n'-x.pem,365,",
     ""},
#ifndef _WIN32
    {"fifo",
     {"-f", "Version", "fifo.pem"},
     kFailed,
     "fifo.pem\n  error: not a regular file\n",
     "pemfields: fifo.pem: not a regular file\n"},
    {"line break in a name", {"-f", "Version", "new\nline.pem"}, kOk, "new\\x0aline.pem\n  Version: 3\n", ""},
    {"recursive, the loop named by its link",
     {"-r", "-f", "Version", "sub"},
     kOk,
     "deeper/e.pem\n  Version: 3\n",
     "pemfields: sub/deeper/loop: skipped: a symbolic link to sub, which holds it: a loop\n"},
    {"recursive, a link read under the real folder's name",
     {"-r", "-f", "Version", "t"},
     kOk,
     "t/a/f.pem\n  Version: 3\n",
     "pemfields: t/Up/link: skipped: a symbolic link to t/a, read under that name\n",
     "link/f.pem"},
#endif
    // --listing: certificate files, only regular ones.
    {"--listing: a folder gives its certificate files",
     {"--listing", "none"},
     kFailed,
     "",
#ifdef _WIN32
     "pemfields: none\\site.CRT: no certificate or certificate request in it\n"},  // Windows' separator
#else
     "pemfields: none/site.CRT: no certificate or certificate request in it\n"},
#endif
    {"--listing: an empty folder",
     {"--listing", "void"},
     kFailed,
     "",
     "no input found: the folders named hold no certificate files (*.pem *.crt *.cer *.der *.csr *.req)\n"},
#ifndef _WIN32
    {"--listing: a FIFO refused at once",
     {"--listing", "fifo.pem"},
     kFailed,
     "",
     "pemfields: fifo.pem: not a regular file\n"},
#endif
};

TEST_F(CliTable, EachCommandLine) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const Outcome o = RunTool(row.args, row.input, row.input.empty());
    EXPECT_EQ(o.status, row.status) << o.err;
    EXPECT_NE(o.out.find(row.out_has), std::string::npos) << o.out;
    if (row.err_has.empty()) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_NE(o.err.find(row.err_has), std::string::npos) << o.err;
    }
    EXPECT_EQ(o.out.find(row.out_lacks), std::string::npos) << o.out;
  }
}

// A write error is reported, and the status says so, in every output form and for help.
TEST_F(CliTable, OutputThatCannotBeWrittenFails) {
  for (const char* form : {"--fields=Version", "--json", "--csv", "--help", "--version"}) {
    SCOPED_TRACE(form);
    const Outcome o = RunTool({form, "a.pem"}, "", true, ENOSPC);
    EXPECT_EQ(o.status, kOutputError);
    EXPECT_EQ(o.err, "pemfields: cannot write to standard output: " + std::generic_category().message(ENOSPC) + "\n");
  }
}

// A closed pipe ends the run with status 0 and no message: `| head` never
// prints an error, nor fails a script under `set -o pipefail`.
TEST_F(CliTable, ClosedPipeEndsQuietly) {
  for (const char* form : {"--fields=Version", "--json", "--csv", "--help"}) {
    SCOPED_TRACE(form);
    const Outcome o = RunTool({form, "sub", "missing.pem"}, "", true, EPIPE);
    EXPECT_EQ(o.status, kOk);
    EXPECT_EQ(o.err, "");  // not even the missing file: reading stopped with the first record
  }
}

// A run of many files on eight workers prints, byte for byte, what it prints
// on one thread, in every form of the modes that use them: files that fail,
// notes of the walk and standard error's words each in their place.
TEST_F(CliTable, WorkersPrintWhatOneThreadPrints) {
  const std::string kinds[] = {kAll,
                               "",
                               "Certificate:\n",
                               WithSubject("C=\x1b[31mRED, CN=x\x07y"),
                               ReadAll(kExamples + "/request.pem"),
                               ReadAll(kExamples + "/rsa-2048-compat.pem"),
                               RunTool({"--listing", kExamples + "/rsa-2048-compat.pem"}).out};
  fs::create_directories(dir_.Path("many"));
  for (size_t i = 0; i < 300; ++i) dir_.Write("many/" + std::to_string(1000 + i) + ".pem", kinds[i % std::size(kinds)]);
  const std::vector<std::string> runs[] = {
      {"-r", "."},
      {"--json", "-r", "."},
      {"--csv", "-r", "."},
      {"--check", "-r", "."},
      {"--check", "--json", "-r", "."},
      {"--check", "--csv", "-r", "."},
      {"-f", "To,Version", "many", "missing.pem", "a.pem"},
  };
  for (const std::vector<std::string>& run : runs) {
    SCOPED_TRACE(testing::Join(run, " "));
    UseWorkerThreads(1);
    const Outcome one = RunTool(run);
    UseWorkerThreads(8);
    const Outcome eight = RunTool(run);
    UseWorkerThreads(0);
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
    // Reading names failing files on standard error; checking only the walk's notes (a FIFO, a loop), which
    // Windows has none of here.
#ifdef _WIN32
    if (run.front() == "--check") continue;
#endif
    EXPECT_NE(one.err, "");
  }
}

// Mending on eight workers prints and makes, byte for byte, what it does on
// one thread: files mended, already right, left as they are and failing.
// A file reached by two names, given twice or in a folder given beside it,
// is mended once, the later name finding it mended (or left alike), as on
// one thread, where it is opened only after the earlier name is done.
TEST(Mending, WorkersMendWhatOneThreadMends) {
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  const std::string kinds[] = {
      compat, kAll, "", "Certificate:\n", ReadAll(kExamples + "/request.pem"), WithSubject("C=\x1b[31mRED, CN=x\x07y")};
  const fs::path previous = fs::current_path();
  testing::TempDir dir;
  fs::current_path(fs::u8path(dir.Path("")));
  std::vector<std::string> run = {"--listing", "--in-place", "s"};
#ifndef _WIN32
  // Under the Windows emulator a second name opened while the first is
  // replaced is now and then not told apart from another file: left out
  // there until that is understood.
  run.insert(run.end(), {"s/a.pem", "s/b.pem"});
  for (size_t i = 0; i < 60; ++i) {
    const std::string name = "m/" + std::to_string(1000 + i) + ".pem";
    run.insert(run.end(), {name, name});
  }
#endif
  run.insert(run.end(), {"-r", "m", "missing.pem", "m/twin.pem", "m/1001.pem"});
  const auto make = [&] {
    fs::remove_all("s");
    fs::remove_all("m");
    fs::create_directories("s");
    fs::create_directories("m/deeper");
    for (const char* name : {"s/a.pem", "s/b.pem", "s/c.pem"}) dir.Write(name, compat);
    for (size_t i = 0; i < 300; ++i) dir.Write("m/" + std::to_string(1000 + i) + ".pem", kinds[i % std::size(kinds)]);
    dir.Write("m/deeper/x.pem", compat);
    fs::create_hard_link("m/1000.pem", "m/twin.pem");  // left: two names
#ifndef _WIN32
    ::chmod(dir.Write("m/read-only.pem", compat).c_str(), 0444);
    ::mkfifo("m/fifo.pem", 0600);
    fs::create_symlink("1006.pem", "m/link.pem");
#endif
  };
  const auto files = [] {
    std::map<std::string, std::string> bytes;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      if (entry.is_regular_file() && !entry.is_symlink()) {
        bytes[entry.path().generic_u8string()] = ReadAll(entry.path().u8string());
      }
    }
    return bytes;
  };
  make();
  UseWorkerThreads(1);
  const Outcome one = RunTool(run);
  const auto one_made = files();
  make();
  UseWorkerThreads(8);
  const Outcome eight = RunTool(run);
  UseWorkerThreads(0);
  const auto eight_made = files();
  fs::current_path(previous);
  EXPECT_EQ(eight.status, one.status);
  EXPECT_EQ(eight.out, one.out);
  EXPECT_EQ(eight.err, one.err);
  EXPECT_TRUE(eight_made == one_made);
  // Every kind of outcome is in the run.
  EXPECT_NE(one.out.find("a.pem: mended"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("m/twin.pem: left as it is"), std::string::npos) << one.out;
  EXPECT_NE(one.err.find("missing.pem"), std::string::npos) << one.err;
  EXPECT_NE(one.out.find(" already right, "), std::string::npos) << one.out;
}

// Listings written into a folder on eight workers are, file for file and
// byte for byte, those one thread writes, with the same words in the same
// order: inputs that fail, files of several listings, a listing that meets
// a file already there, said before a damaged block read after it, and a
// subfolder that cannot be made, said once.
TEST_F(CliTable, WorkersWriteWhatOneThreadWrites) {
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  const std::string request = ReadAll(kExamples + "/request.pem");
  const std::string damaged = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  const std::string kinds[] = {
      compat, "", "Certificate:\n", request, compat + request + compat, compat + compat + damaged};
  for (const char* folder : {"in/a", "in/b", "in/c"}) fs::create_directories(dir_.Path(folder));
  for (size_t i = 0; i < 300; ++i) {
    dir_.Write(std::string("in/") + "abc"[i / 100] + "/" + std::to_string(1000 + i) + ".crt",
               kinds[i % std::size(kinds)]);
  }
  // Every file below `folder`, by its name there.
  const auto tree = [](const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(folder))) {
      if (entry.is_regular_file()) {
        files[entry.path().lexically_relative(fs::u8path(folder)).generic_u8string()] =
            ReadAll(entry.path().u8string());
      }
    }
    return files;
  };
  std::map<std::string, std::string> written[2];
  Outcome outcomes[2];
  for (const unsigned threads : {1u, 8u}) {
    fs::remove_all(dir_.Path("out"));
    fs::create_directories(dir_.Path("out/a"));
    dir_.Write("out/c", "where the folder c goes");
    dir_.Write("out/a/1005-1.pem", "there before");
    UseWorkerThreads(threads);
    outcomes[threads == 8] = RunTool({"--listing", "-o", "out/", "-r", "in", "missing.crt"});
    UseWorkerThreads(0);
    written[threads == 8] = tree(dir_.Path("out"));
  }
  const Outcome &one = outcomes[0], &eight = outcomes[1];
  EXPECT_EQ(eight.status, one.status);
  EXPECT_EQ(eight.out, one.out);
  EXPECT_EQ(eight.err, one.err);
  EXPECT_EQ(written[1], written[0]);
  // What one thread does is what the run is asked for.
  EXPECT_EQ(one.status, kFailed);
  EXPECT_EQ(written[0].count("a/1004-3.pem"), 1u);
  EXPECT_EQ(written[0]["a/1005-1.pem"], "there before");
  EXPECT_EQ(written[0].count("a/1005-2.pem"), 1u);
  EXPECT_LT(one.err.find("out/a/1005-1.pem"), one.err.find("1005.crt: block 3")) << one.err;
  const size_t unmade = one.err.find("cannot make folder out/c");
  EXPECT_NE(unmade, std::string::npos) << one.err;
  EXPECT_EQ(one.err.find("cannot make folder", unmade + 1), std::string::npos) << one.err;
}

#ifndef _WIN32
// The built tool behind a pipe that head closes, with SIGPIPE as the shell
// leaves it and ignored: status 0 and not a word, in every form, so a
// pipefail script goes on.
TEST(CliProcess, HeadClosingThePipeEndsQuietly) {
  const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "pemfields";
  ASSERT_TRUE(fs::exists(tool)) << tool;
  testing::TempDir dir;
  fs::create_directories(dir.Path("many"));
  // Past a pipe's 64 KiB in every form (-f0 prints about 30 bytes a file), so the
  // tool cannot finish before head closes the pipe.
  for (int i = 0; i < 4000; ++i) dir.Write("many/" + std::to_string(i) + ".pem", kAll);
  for (const char* form : {"-f0", "--json", "--csv"}) {
    for (const char* trap : {"", "trap '' PIPE; "}) {
      SCOPED_TRACE(std::string(form) + " " + trap);
      const std::string script =
          dir.Write("pipe.sh", std::string(trap) + "set -o pipefail; cd '" + dir.Path("") + "' && '" + tool.string() +
                                   "' " + form + " many 2>err | head -c1 >/dev/null; echo $?; cat err\n");
      EXPECT_EQ(testing::Shell("bash '" + script + "'"), "0\n");
    }
  }
}
#endif

#ifndef _WIN32
// The names of the files in `folder` opened since `watch` began (inotify:
// the kernel's own count, no tracing).
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::set<std::string> Opened() {
    alignas(inotify_event) char events[65536];
    for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) opened_.insert(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opened_;
  }

 private:
  int fd_;
  std::set<std::string> opened_;
};

// A pipe closed early ends the run at once in every mode: status 0, not a
// word, and only the inputs whose output the pipe could hold opened, and
// those the workers had taken on beyond them (a missing file named last
// would be reported if it were reached). Twenty runs each, since the
// moment the pipe closes varies.
TEST(CliProcess, ClosedPipeStopsTheRunAtOnce) {
  const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "pemfields";
  ASSERT_TRUE(fs::exists(tool)) << tool;
  testing::TempDir dir;
  fs::create_directories(dir.Path("many"));
  // The tool's own listing: it reads right, so reading it warns of nothing.
  const std::string listing = RunTool({"--listing", kExamples + "/rsa-2048-compat.pem"}).out;
  ASSERT_FALSE(listing.empty());
  constexpr int kFiles = 6000;
  for (int i = 0; i < kFiles; ++i) dir.Write("many/" + std::to_string(10000 + i) + ".pem", listing);
  const std::string here = "cd '" + dir.Path("") + "' && ";
  const std::string run = "'" + tool.string() + "' ";
  for (const char* mode : {"--listing", "--check --json", "-f0,1,2,3,4,5,6,7,8,9"}) {
    SCOPED_TRACE(mode);
    // What one input prints, so how many inputs fill a pipe (64 KiB) before it closes.
    const size_t each = testing::Shell(here + run + mode + " many/10000.pem").size();
    ASSERT_GT(each, 8u);
    const size_t fits = 65536 / (each - 8) + 4;
    ASSERT_LT(fits, static_cast<size_t>(kFiles) / 2);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      OpenWatch watch(dir.Path("many"));
      ASSERT_TRUE(watch.ok());
      EXPECT_EQ(testing::Shell(here + "{ " + run + mode +
                               " many missing.pem 2>err; echo $? >status; } | head -c1 >/dev/null; cat status err"),
                "0\n");
      EXPECT_LE(watch.Opened().size(), fits + kInputsAhead + 1);
    }
  }
}
#endif

TEST(Cli, HelpListsEveryFieldUnderTheOneUsageLine) {
  const Outcome help = RunTool({"--help"});
  EXPECT_EQ(help.status, kOk);
  EXPECT_NE(help.out.find("\nUsage: pemfields [OPTIONS] [FILE|FOLDER|-]...\n"), std::string::npos) << help.out;
  EXPECT_NE(RunTool({"--bogus"}).err.find("\nUsage: pemfields [OPTIONS] [FILE|FOLDER|-]...\n"), std::string::npos);
  EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;  // no type placeholders
  EXPECT_NE(help.out.find("   0  Version       number\n"
                          "   1  SerialNumber  text\n"
                          "   2  From          date\n"
                          "   3  To            date\n"
                          "   4  Duration      number\n"
                          "   5  Country       text\n"
                          "   6  State         text\n"
                          "   7  Locality      text\n"
                          "   8  Organization  text\n"
                          "   9  OUnit         text\n"
                          "  10  Title         text\n"
                          "  11  CommonName    text\n"
                          "  12  Email         text\n"
                          "  13  Algorithm     text\n"),
            std::string::npos)
      << help.out;
  // A certificate tool's own listing reads wrong: the examples make one that reads right first.
  EXPECT_EQ(help.out.find("openssl"), std::string::npos);
  EXPECT_NE(help.out.find("Examples:\n  pemfields --listing "), std::string::npos) << help.out;
}

// The columns help fills: the terminal's, else COLUMNS when it is a count, else 80, within 40 to 120.
TEST(Cli, HelpWidthFromTheTerminalOrColumns) {
  const struct {
    int terminal;
    const char* columns;
    size_t width;
  } rows[] = {
      {0, nullptr, 80},    {0, "60", 60},     {0, "200", 120}, {0, "10", 40},  {0, "", 80},
      {0, "abc", 80},      {0, "-70", 80},    {0, "0", 80},    {0, "60x", 80}, {0, "99999999999999999999", 80},
      {100, "60", 100},  // the terminal's own width wins over the variable
      {300, nullptr, 120}, {20, nullptr, 40},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.terminal) + " " + (row.columns ? row.columns : "(unset)"));
    EXPECT_EQ(HelpWidth(row.terminal, row.columns), row.width);
  }
}

std::string HelpAt(size_t width) {
  const char* argv[] = {"pemfields", "--help"};
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(Run(2, argv, {in, true, out, err, width}), kOk);
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every line of help within the width, but for a word longer than it alone on its line; the same words in the
// same order at every width, so none is cut or lost.
TEST(Cli, HelpFitsTheWidthWithoutCuttingWords) {
  const std::vector<std::string> widest = WordsOf(HelpAt(120));
  for (const size_t width : {size_t{40}, size_t{60}, size_t{80}, size_t{120}}) {
    SCOPED_TRACE(width);
    const std::string help = HelpAt(width);
    for (const std::string& line : Lines(help)) {
      if (line.size() > width) {
        EXPECT_EQ(WordsOf(line).size(), 1u) << line;
      }
    }
    EXPECT_EQ(WordsOf(help), widest);
  }
  // At 120 the option table and examples are two columns, nothing stacked; at 40 the names' column narrows,
  // leaving the descriptions room.
  EXPECT_NE(HelpAt(120).find("  --json                Print JSON"), std::string::npos) << HelpAt(120);
  EXPECT_NE(HelpAt(40).find("  --json        Print JSON"), std::string::npos) << HelpAt(40);
}

#ifndef _WIN32
// The width the tool finds for itself: the terminal's when its output is one, else COLUMNS, else 80.
TEST(CliProcess, HelpTakesTheTerminalsWidth) {
  const std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "pemfields").string();
  ASSERT_TRUE(fs::exists(tool)) << tool;
  EXPECT_EQ(testing::Shell("env -u COLUMNS '" + tool + "' --help"), HelpAt(80));
  EXPECT_EQ(testing::Shell("COLUMNS=60 '" + tool + "' --help"), HelpAt(60));
  EXPECT_EQ(testing::Shell("COLUMNS=200 '" + tool + "' --help"), HelpAt(120));
  // A terminal of 50 columns of our own: its width wins over COLUMNS.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0) << std::strerror(errno);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string side = ::ptsname(terminal);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 50;
  ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    const int out = ::open(side.c_str(), O_RDWR);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
    ::setenv("COLUMNS", "200", 1);
    ::execl(tool.c_str(), tool.c_str(), "--help", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  char chunk[4096];
  // The terminal's side reads until the tool's side is closed (EIO).
  for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<size_t>(got));
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(terminal);
  EXPECT_EQ(status, 0);
  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());  // the terminal's CR LF
  EXPECT_EQ(shown, HelpAt(50));
}
#endif

// A Windows command line split as the C runtime splits it: blanks, quotes,
// backslashes before a quote, and which wildcards stand outside quotes.
TEST(CommandLine, SplitsAsTheRuntimeDoes) {
  using Words = std::vector<std::pair<std::string, bool>>;  // text, wildcard outside quotes
  const struct {
    const char* line;
    Words arguments;  // after the program's name
  } kCases[] = {
      {R"(p.exe a  b)", {{"a", false}, {"b", false}}},
      {"p.exe\t a \t", {{"a", false}}},
      {R"(p.exe "my site.pem" x)", {{"my site.pem", false}, {"x", false}}},
      {R"(p.exe a\b\c.pem a\\)", {{R"(a\b\c.pem)", false}, {R"(a\\)", false}}},  // backslashes alone stay
      {R"(p.exe a\"b)", {{R"(a"b)", false}}},                                    // 2n+1: n and a quote
      {R"(p.exe a\\\"b)", {{R"(a\"b)", false}}},
      {R"(p.exe "a\\" b)", {{R"(a\)", false}, {"b", false}}},    // 2n: n, and the quote closes
      {R"(p.exe "a""b" c)", {{R"(a"b)", false}, {"c", false}}},  // "" inside quotes
      {R"(p.exe "" x)", {{"", false}, {"x", false}}},
      {R"(p.exe *.pem "*.pem" "my *.pem" a"*"b ?.pem)",
       {{"*.pem", true}, {"*.pem", false}, {"my *.pem", false}, {"a*b", false}, {"?.pem", true}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::vector<CommandLineArgument> got = SplitCommandLine(c.line);
    ASSERT_EQ(got.size(), c.arguments.size() + 1);
    EXPECT_EQ(got[0].text, "p.exe");
    for (size_t i = 0; i < c.arguments.size(); ++i) {
      EXPECT_EQ(got[i + 1].text, c.arguments[i].first) << i;
      EXPECT_EQ(got[i + 1].wildcard, c.arguments[i].second) << i;
    }
  }
  // The program's name ends at a blank unless quoted, its backslashes as written.
  EXPECT_EQ(SplitCommandLine(R"("C:\Program Files\p.exe" x)")[0].text, R"(C:\Program Files\p.exe)");
  EXPECT_EQ(SplitCommandLine(R"(C:\tools\p.exe x)")[0].text, R"(C:\tools\p.exe)");
}

// Unquoted wildcards become the names that match, sorted and with their
// folder; no match, a quoted one or the program's name stay as written.
TEST(CommandLine, ExpandsUnquotedWildcardsWithTheirFolder) {
  const std::map<std::string, std::vector<std::string>> folder = {
      {"*.pem", {"b.pem", "C.PEM", "a.pem"}}, {R"(certs\*.pem)", {"x.pem"}}, {"c:*.crt", {"y.crt"}},
      {"my *.pem", {"my site.pem"}},  // asked for only if the quotes were lost
      {"p*.exe", {"pemfields.exe"}},
  };
  const auto match = [&](const std::string& pattern) {
    const auto found = folder.find(pattern);
    return found == folder.end() ? std::vector<std::string>{} : found->second;
  };
  EXPECT_EQ(ExpandWildcards(SplitCommandLine(R"(p*.exe -f To *.pem certs\*.pem c:*.crt none*.pem "my *.pem")"), match),
            (std::vector<std::string>{"p*.exe", "-f", "To", "C.PEM", "a.pem", "b.pem", R"(certs\x.pem)", "c:y.crt",
                                      "none*.pem", "my *.pem"}));
}

// A wildcard gives its names in the order a folder's walk gives the same
// names: by the bytes of their UTF-8, capitals and other scripts included.
TEST(CommandLine, WildcardsAndFoldersSortNamesAlike) {
  const std::vector<std::string> names = {"z.pem", "\u00c9.pem", "a.pem", "\u03a9.pem", "E.pem", "\u00f1.pem", "f.pem"};
  const std::vector<std::string> sorted = {"E.pem",      "a.pem",      "f.pem",     "z.pem",
                                           "\u00c9.pem", "\u00f1.pem", "\u03a9.pem"};
  testing::TempDir dir;
  for (const std::string& name : names) std::ofstream(fs::u8path(dir.Path("")) / fs::u8path(name)) << kAll;
  std::vector<std::string> walked;
  files::ForEachInput(
      {fs::u8path(dir.Path("")).u8string()}, {false, {".pem"}, true}, [](const files::WalkNote&) {},
      [&](files::Input& input) {
        walked.push_back(fs::u8path(input.name).filename().u8string());
        return true;
      });
  EXPECT_EQ(walked, sorted);
  std::vector<std::string> expanded =
      ExpandWildcards({{"p.exe", false}, {"*.pem", true}}, [&](const std::string&) { return names; });
  expanded.erase(expanded.begin());
  EXPECT_EQ(expanded, sorted);
}

// Names are UTF-8 from the folder to the output, on every platform.
TEST(Cli, FileNamesStayUtf8) {
  testing::TempDir dir;
  const fs::path folder = fs::u8path(dir.Path("certs"));
  fs::create_directories(folder);
  std::ofstream(folder / fs::u8path("\xc3\xa9t\xc3\xa9.pem"), std::ios::binary) << kAll;
  const Outcome o = RunTool({"--json", "-f", "Version", dir.Path("certs")});
  EXPECT_NE(o.out.find("\xc3\xa9t\xc3\xa9.pem\""), std::string::npos) << o.out;
}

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

TEST(Cli, RequestValidityShowsEmptyAndNull) {
  const Outcome request = RunTool({"--fields", "From,Duration", kExamples + "/request.pem"});
  EXPECT_EQ(request.status, 0);
  EXPECT_EQ(request.out, kExamples + "/request.pem\n  From: \n  Duration: \n");
  const Outcome json = RunTool({"--json", "--fields", "To", kExamples + "/request.pem"});
  const nlohmann::json to = nlohmann::json::parse(json.out)["files"][0]["fields"]["To"];
  EXPECT_TRUE(to["value"].is_null());
  EXPECT_TRUE(to["error"].is_null());
}

TEST(Cli, JsonIsValidUtf8WithErrorsAsObjects) {
  testing::TempDir dir;
  std::vector<std::string> lines = testing::SampleLines();
  lines[9] =
      "x C=\xe9t\xc3\xa9, L=\xf0\x9f\x98"
      "A, CN=\xff\x80/Email=\xe2\x82\xac\x1b";
  lines[2] = "        Version: ?";
  const std::string path = dir.Write("latin.pem", testing::Join(lines));
  const Outcome o = RunTool({"--json", path});
  EXPECT_EQ(o.status, 1);
  const auto report = nlohmann::ordered_json::parse(o.out)["files"];  // throws on anything but valid UTF-8 JSON
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0]["file"], path);
  const auto& fields = report[0]["fields"];
  EXPECT_EQ(fields["Version"]["error"], "'?' is not a valid integer value");
  EXPECT_EQ(fields["Duration"]["value"], 365);
  EXPECT_EQ(fields["From"]["value"], "2005-03-22");
  EXPECT_EQ(fields["Country"]["value"], "\xc3\xa9t\xc3\xa9");  // a lone Latin-1 byte, then valid UTF-8
  EXPECT_EQ(fields["CommonName"]["value"], "\xc3\xbf\xc2\x80");
  EXPECT_EQ(fields["Locality"]["value"],
            "\xc3\xb0\xc2\x9f\xc2\x98"
            "A");                                           // a stray byte ends the sequence
  EXPECT_EQ(fields["Email"]["value"], "\xe2\x82\xac\x1b");  // JSON escapes it itself
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
  std::vector<std::string> keys;
  for (const auto& item : fields.items()) keys.push_back(item.key());
  EXPECT_EQ(keys.front(), "Version");
  EXPECT_EQ(keys.size(), 14u);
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
      // The edges of each range: the last well-formed sequence kept, the first ill-formed one not.
      {"\xdf\xbf", "\xdf\xbf"},                                  // U+07FF
      {"\xe0\xa0\x80", "\xe0\xa0\x80"},                          // U+0800
      {"\xe0\x9f\xbf", "\xc3\xa0\xc2\x9f\xc2\xbf"},              // overlong U+07FF
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},                          // U+D7FF, below the surrogates
      {"\xef\xbf\xbf", "\xef\xbf\xbf"},                          // U+FFFF
      {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},                  // U+10000
      {"\xf0\x8f\xbf\xbf", "\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf"},  // overlong U+FFFF
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},                  // U+10FFFF
      {"\xf5\x80\x80\x80", "\xc3\xb5\xc2\x80\xc2\x80\xc2\x80"},  // no lead past F4
      {"\xc3\xc0", "\xc3\x83\xc3\x80"},                          // second byte past BF
      // A stray byte after the second: the whole sequence is not UTF-8.
      {"\xe2\x82"
       "A",
       "\xc3\xa2\xc2\x82"
       "A"},
      {"\xe2\x82\xc0", "\xc3\xa2\xc2\x82\xc3\x80"},
      {"\xf0\x9f\x98\x7f", "\xc3\xb0\xc2\x9f\xc2\x98\x7f"},
      {"\xf0\x9f\x98\xc0", "\xc3\xb0\xc2\x9f\xc2\x98\xc3\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ToUtf8(in), out) << ::testing::PrintToString(in);
}

// --- Checking and mending, on every platform ---------------------------------------

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A listing that cannot be written (its folder is a file) says why in the
// system's own words, on one line with no trailing stop, and the run fails.
TEST(CheckAndMend, UnwritableOutputSaysWhy) {
  testing::TempDir dir;
  const std::string input = dir.Write("site.crt", BlockOf(ReadAll(kExamples + "/rsa-2048-compat.pem")));
  const std::string not_a_folder = dir.Write("file", "x");
  const Outcome o = RunTool({"--listing", "-o", not_a_folder + "/out.pem", input});
  EXPECT_NE(o.status, 0);
  ASSERT_GE(o.err.size(), 2u);
  EXPECT_EQ(Count(o.err, "\n"), 1u) << o.err;
  EXPECT_EQ(o.err.find('\r'), std::string::npos) << o.err;
  EXPECT_NE(o.err[o.err.size() - 2], '.') << o.err;
  // The cause, not the last resort of a writer that kept on trying.
  EXPECT_EQ(o.err.find("no temporary file"), std::string::npos) << o.err;
}

using State = check::Verdict::State;
using Outcome_ = check::Mend::Outcome;

// The tool over a folder of the files of check's table (mend_rows.h): --check
// in every form, the warning when reading, --listing --in-place, and a second
// round.
TEST(CheckAndMend, ToolFindsWhatReadsWrongMendsItAndKeepsEveryBlock) {
  testing::TempDir dir;
  const std::vector<MendRow> rows = testing::MendRows(dir);
  // The table's listing of ours is the one the tool writes.
  for (const MendRow& row : rows) {
    if (row.name != "ours.pem") continue;
    const Outcome ours = RunTool({"--listing", dir.Write("site.crt", row.kept)});
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out, row.bytes);
  }
  const std::string folder = dir.Path("d");
  fs::create_directories(fs::u8path(folder));
  size_t right = 0, wrong = 0, nothing = 0, failed = 0, mendable = 0;
  for (const MendRow& row : rows) {
    dir.Write("d/" + row.name, row.bytes);
    right += row.check == State::kRight;
    wrong += row.check == State::kWrong || row.check == State::kFailsAlike;
    nothing += row.check == State::kNoBlock;
    failed += row.check == State::kFailed;
    mendable += row.mend == Outcome_::kMend;
  }
#ifndef _WIN32
  ::chmod(dir.Path("d/compat.pem").c_str(), 0640);
#endif

  Outcome o = RunTool({"--check", folder});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.err, "pemfields: " + (fs::u8path(folder) / "damaged.pem").u8string() +
                       ": block 1 (CERTIFICATE): its data is not base64\n");
  for (const MendRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(o.out.find(row.name + ": reads wrong:") != std::string::npos,
              row.check == State::kWrong || row.check == State::kFailsAlike)
        << o.out;
    EXPECT_EQ(o.out.find(row.name + ": no certificate or request block") != std::string::npos,
              row.check == State::kNoBlock);
  }
  EXPECT_NE(o.out.find("Algorithm shows \" rsaEncryption\", a mended listing reads \"rsaEncryption\""),
            std::string::npos);
  EXPECT_NE(o.out.find(std::to_string(rows.size()) + " files checked: " + std::to_string(right) + " read right, " +
                       std::to_string(wrong) + " read wrong, " + std::to_string(nothing) +
                       " with nothing to check against, " + std::to_string(failed) + " could not be checked"),
            std::string::npos)
      << o.out;
  // JSON and CSV say the same per file and per field.
  o = RunTool({"--check", "--json", folder});
  const nlohmann::json report = nlohmann::json::parse(o.out)["files"];
  ASSERT_EQ(report.size(), rows.size());
  for (const auto& file : report) {
    const std::string name = fs::u8path(file["file"].get<std::string>()).filename().u8string();
    if (name == "ours.pem") {
      EXPECT_EQ(file["state"], "right");
      EXPECT_EQ(file["differs"], false);
    }
    if (name == "compat.pem") {
      EXPECT_EQ(file["differs"], true);
      EXPECT_EQ(file["fields"]["Algorithm"]["shown"]["value"], " rsaEncryption");
      EXPECT_EQ(file["fields"]["Algorithm"]["mended"]["value"], "rsaEncryption");
    }
    if (name == "none.pem") {
      EXPECT_EQ(file["state"], "no_block");
      EXPECT_TRUE(file["differs"].is_null());
    }
    if (name == "damaged.pem") {
      EXPECT_EQ(file["error"], "block 1 (CERTIFICATE): its data is not base64");
    }
  }
  o = RunTool({"--check", "--csv", folder});
  EXPECT_EQ(o.out.rfind("file,state,differs,field,shown,shown_error,mended,mended_error,error\r\n", 0), 0u);
  EXPECT_NE(o.out.find("compat.pem,wrong,true,Algorithm, rsaEncryption,,rsaEncryption,,\r\n"), std::string::npos)
      << o.out;

  // Reading a file that reads wrong says so once, on standard error.
  o = RunTool({dir.Path("d/compat.pem")});
  EXPECT_NE(o.err.find("fields differ from its certificate block; to see them, run: pemfields --check "),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find(", run: pemfields --listing --in-place "), std::string::npos);
  EXPECT_EQ(RunTool({dir.Path("d/ours.pem")}).err, "");

  // The damaged file is left, and says why: the run fails.
  o = RunTool({"--listing", "--in-place", folder});
  EXPECT_EQ(o.status, 1) << o.err;
  const size_t left = rows.size() - mendable - right;
  EXPECT_NE(o.out.find(std::to_string(mendable) + " mended, " + std::to_string(right) + " already right, " +
                       std::to_string(left) + " left as they were"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("damaged.pem: left as it is: block 1 (CERTIFICATE): its data is not base64; nothing is changed"),
            std::string::npos)
      << o.out;
  for (const MendRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string after = ReadAll(dir.Path("d/" + row.name));
    if (row.mend != Outcome_::kMend) {
      EXPECT_EQ(after, row.bytes);
    } else {
      EXPECT_EQ(BlockOf(after), row.kept);
      EXPECT_EQ(Count(after, "-----BEGIN"), Count(row.kept, "-----BEGIN"));
    }
  }
#ifndef _WIN32
  struct stat info;
  ASSERT_EQ(::stat(dir.Path("d/compat.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
#endif
  // Mended, every file with a usable block reads right, and a second run writes nothing.
  o = RunTool({"--check", folder});
  EXPECT_NE(o.out.find(std::to_string(rows.size()) + " files checked: " + std::to_string(right + mendable) +
                       " read right, 0 read wrong"),
            std::string::npos)
      << o.out;
  o = RunTool({"--listing", "--in-place", folder});
  EXPECT_NE(o.out.find("0 mended, " + std::to_string(right + mendable) + " already right, " + std::to_string(left) +
                       " left as they were"),
            std::string::npos)
      << o.out;
  // Modes take files, not standard input.
  EXPECT_EQ(RunTool({"--check", "-"}, "x", false).status, 2);
  EXPECT_EQ(RunTool({"--listing", "--in-place", "-o", "x", folder}).status, 2);
}

// A count of one is worded for one, any other for many.
TEST(CheckAndMend, CountsAreWordedForOneAndForMany) {
  testing::TempDir dir;
  const std::string compat = dir.Write("compat.pem", ReadAll(kExamples + "/rsa-2048-compat.pem"));
  std::string listing = RunTool({"--listing", compat}).out;
  const std::string algorithm = "Algorithm: rsaEncryption";
  listing.replace(listing.rfind(algorithm), algorithm.size(), "Algorithm: dsaEncryption");
  const std::string one_wrong = dir.Write("one-wrong.pem", listing);
  const std::string damaged = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  const std::string one = dir.Write("one.pem", damaged);
  const std::string two = dir.Write("two.pem", damaged);
  const struct {
    std::vector<std::string> arguments;
    std::string said;  // on standard output or error
  } rows[] = {
      {{"--check", compat}, "\n1 file checked: "},
      {{"--check", compat, one}, "\n2 files checked: "},
      {{"--listing", "--in-place", one}, "\n0 mended, 0 already right, 1 left as it was\n"},
      {{"--listing", "--in-place", one, two}, "\n0 mended, 0 already right, 2 left as they were\n"},
      {{one_wrong}, ": 1 of 14 fields differs from its certificate block"},
      {{compat}, ": 3 of 14 fields differ from its certificate block"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.said);
    const Outcome o = RunTool(row.arguments);
    EXPECT_NE(("\n" + o.out + o.err).find(row.said), std::string::npos) << o.out << o.err;
  }
}

// A certificate with no listing before it: the host shows nothing, so the
// tool says why and what writes one; a byte order mark hides no block.
TEST(CheckAndMend, FilesWithoutAListingAreNamedWithTheCommandThatWritesOne) {
  testing::TempDir dir;
  const std::string block = BlockOf(ReadAll(kExamples + "/rsa-2048-compat.pem"));
  const std::string bare = dir.Write("bare.pem", block);
  const std::string marked = dir.Write("marked.pem", "\xEF\xBB\xBF" + block);
  for (const std::string& path : {bare, marked}) {
    SCOPED_TRACE(path);
    Outcome o = RunTool({path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "pemfields: " + path + ": no listing before the certificate block at line 0; to write a " +
                         "listing that reads right in its place, run: pemfields --listing --in-place " + path + "\n");
    EXPECT_EQ(Count(o.out, "no listing before"), 1u) << o.out;
    o = RunTool({"--check", path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')),
              path + ": reads wrong: every field fails: no listing before the certificate block at line 0; " +
                  "to write a listing that reads right in its place, run: pemfields --listing --in-place " + path);
    o = RunTool({"--listing", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(BlockOf(o.out), block);
    o = RunTool({"--listing", "--in-place", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(BlockOf(ReadAll(path)), block);
    EXPECT_EQ(RunTool({"--check", path}).status, 0);
    EXPECT_EQ(RunTool({path}).err, "");
  }
}

// The command that ends a message ("...; to write ..., run: pemfields ..."),
// after the program's name, as words; empty when there is none.
std::vector<std::string> LastCommand(const std::string& message) {
  const size_t start = message.rfind("run: pemfields ");
  if (start == std::string::npos) return {};
  std::vector<std::string> words;
  std::istringstream in(message.substr(start + 15, message.find('\n', start) - start - 15));
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Every file that reads wrong or has no listing gets the one command that
// works on it, and it is run as written to show that it does; a file with
// nothing to write a listing from gets no command.
TEST(Hints, EachFileGetsACommandThatWorksOnIt) {
  testing::TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path(""));
  const std::string certificate = BlockOf(ReadAll(kExamples + "/rsa-2048-compat.pem"));
  const std::string request = BlockOf(ReadAll(kExamples + "/request.pem"));
  const std::string body = certificate.substr(certificate.find('\n') + 1);
  const std::string der = *writer::Base64Decode(body.substr(0, body.find("-----END")));
  dir.Write("key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  dir.Write("crl.pem", "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n");
  dir.Write("csr.pem", request);
  dir.Write("der.pem", der);
  dir.Write("bare.pem", certificate);
  dir.Write("compat.pem", ReadAll(kExamples + "/rsa-2048-compat.pem"));
#ifndef _WIN32
  // A trust store's entries: links into a folder of their own.
  fs::create_directories("store");
  fs::create_directories("package");
  dir.Write("package/ca.pem", certificate);
  fs::create_symlink("../package/ca.pem", "store/ca.pem");
  dir.Write("read-only.pem", certificate);
  ::chmod("read-only.pem", 0444);
  // Two of one name in two folders: sent to two places, so neither listing is written over the other.
  for (const char* folder : {"a", "b"}) {
    fs::create_directories(folder);
    ::chmod(dir.Write(std::string(folder) + "/site.pem", certificate).c_str(), 0444);
    dir.Write(std::string(folder) + "/site.der", der);
  }
#endif
  const struct {
    std::string file;  // "-": standard input, holding `input`
    std::string input;
    std::string command;  // empty: no command, and the message says there is nothing to write one from
    std::string reads;    // the listing the command writes (or the file it mends)
  } rows[] = {
      {"key.pem", "", "", ""},
      {"crl.pem", "", "", ""},
      {"csr.pem", "", "--listing --in-place csr.pem", "csr.pem"},
      {"der.pem", "", "--listing -o der.pem.pem der.pem", "der.pem.pem"},
      {"bare.pem", "", "--listing --in-place bare.pem", "bare.pem"},
      {"compat.pem", "", "--listing --in-place compat.pem", "compat.pem"},  // a listing that reads wrong
      {"-", certificate, "--listing -", "-"},
      {"-", ReadAll(kExamples + "/rsa-2048-compat.pem"), "--listing -", "-"},
#ifndef _WIN32
      {"store/ca.pem", "", "--listing -o listings/store/ store/ca.pem", "listings/store/ca.pem"},
      {"read-only.pem", "", "--listing -o listings/ read-only.pem", "listings/read-only.pem"},
      {"a/site.pem", "", "--listing -o listings/a/ a/site.pem", "listings/a/site.pem"},
      {"b/site.pem", "", "--listing -o listings/b/ b/site.pem", "listings/b/site.pem"},
      {"a/site.der", "", "--listing -o a/site.der.pem a/site.der", "a/site.der.pem"},
      {"b/site.der", "", "--listing -o b/site.der.pem b/site.der", "b/site.der.pem"},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file + " " + row.command);
    const Outcome read = RunTool({row.file}, row.input, false);
    if (row.command.empty()) {
      EXPECT_NE(read.err.find("there is no certificate or certificate request in it"), std::string::npos) << read.err;
      EXPECT_TRUE(LastCommand(read.err).empty()) << read.err;
      continue;
    }
    std::vector<std::string> command = LastCommand(read.err);
    ASSERT_FALSE(command.empty()) << read.err;
    std::string joined;
    for (const std::string& word : command) joined += (joined.empty() ? "" : " ") + word;
    EXPECT_EQ(joined, row.command) << read.err;
    // --check and --in-place name the same command where it is theirs to name.
    if (row.file != "-" && row.command.find("--in-place") == std::string::npos) {
      EXPECT_NE(RunTool({"--listing", "--in-place", row.file}).out.find("run: pemfields " + row.command + "\n"),
                std::string::npos);
    }
    // Run as written, then what it wrote reads right.
    const Outcome ran = RunTool(command, row.input, false);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const Outcome after = row.reads == "-" ? RunTool({"-"}, ran.out, false) : RunTool({row.reads});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.err, "");
    if (row.reads != "-") {
      EXPECT_EQ(RunTool({"--check", row.reads}).status, 0);
    }
  }
  // A certificate tool's listing of a CRL reads as a certificate's would, cut from the wrong lines: named.
  std::vector<std::string> lines = testing::SampleLines();
  lines[0] = "Certificate Revocation List (CRL):";
  dir.Write("crl.txt.pem", testing::Join(lines));
  const Outcome crl = RunTool({"crl.txt.pem"});
  EXPECT_NE(crl.err.find("crl.txt.pem: a certificate tool's listing of a CRL"), std::string::npos) << crl.err;
  EXPECT_TRUE(LastCommand(crl.err).empty()) << crl.err;
  fs::current_path(previous);
}

#ifndef _WIN32
// A file another user owns, in a folder this user may write, cannot be
// mended by this user (its owner could not be kept, nor a lease taken): the
// hint offers writing the listing elsewhere, and run as written it works.
TEST(Hints, AFileOfAnotherUserIsListedElsewhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a file another user's takes root";
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.Path("").c_str(), 0777), 0);
  const std::string file = dir.Write("compat.pem", ReadAll(kExamples + "/rsa-2048-compat.pem"));
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0 || ::chdir(dir.Path("").c_str()) != 0) {
      ::_exit(100);
    }
    const std::vector<std::string> command = LastCommand(RunTool({"compat.pem"}).err);
    if (command != std::vector<std::string>{"--listing", "-o", "listings/", "compat.pem"}) ::_exit(1);
    if (RunTool(command).status != 0) ::_exit(2);
    ::_exit(RunTool({"--check", "listings/compat.pem"}).status == 0 ? 0 : 3);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The words a shell makes of `command` (run from a script on its standard
// input, as a user types it), or "failed" when it stops with an error.
std::vector<std::string> ShellWords(const testing::TempDir& dir, const std::string& shell, const std::string& command) {
  const std::string script = dir.Write("script.sh", "printf '%s\\0' " + command + "\n");
  const std::string said = dir.Path("said");
  if (std::system((shell + " < " + script + " > " + said + " 2>/dev/null").c_str()) != 0) return {"failed"};
  std::vector<std::string> words;
  const std::string out = ReadAll(said);
  for (size_t at = 0; at < out.size(); at = out.find('\0', at) + 1)
    words.push_back(out.substr(at, out.find('\0', at) - at));
  return words;
}

// A hint's command is run as written: a POSIX shell, and an interactive
// bash with its history expansion, read it into the very name, and what it
// writes reads right. A control byte, which messages show escaped, is given
// in $'...'.
TEST(Hints, EveryNameIsOneWordAShellReadsBack) {
  testing::TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path(""));
  const std::string certificate = BlockOf(ReadAll(kExamples + "/rsa-2048-compat.pem"));
  fs::create_directories("q");
  const struct {
    std::string name;
    std::string word;  // the name as the command gives it to the tool
  } rows[] = {
      {"a b.pem", "a b.pem"},
      {"it's.pem", "it's.pem"},
      {"q/a!b.pem", "q/a!b.pem"},                    // history expansion in double quotes
      {"$HOME`id`\\\"x.pem", "$HOME`id`\\\"x.pem"},  // what double quotes still expand
      {"a\nb.pem", "a\nb.pem"},
      {"a\x1b[31mb.pem", "a\x1b[31mb.pem"},
      {"a\x01"
       "7'.pem",
       "a\x01"
       "7'.pem"},  // a digit after a control byte
      {"-x.pem", "./-x.pem"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    dir.Write(row.name, certificate);
    const std::string err = RunTool({"--", row.name}).err;
    const size_t start = err.rfind("run: ");
    ASSERT_NE(start, std::string::npos) << err;
    const std::string command = err.substr(start + 5, err.find('\n', start) - start - 5);
    const std::vector<std::string> expected = {"pemfields", "--listing", "--in-place", row.word};
    // $'...' is newer than this system's plain sh (dash): bash in its POSIX mode reads it.
    const bool control = row.name.find_first_of("\n\x1b\x01") != std::string::npos;
    EXPECT_EQ(ShellWords(dir, control ? "bash --posix" : "sh", command), expected) << command;
    EXPECT_EQ(ShellWords(dir, "bash --norc -i", command), expected) << command;
    EXPECT_EQ(RunTool({expected.begin() + 1, expected.end()}).status, 0);
    EXPECT_EQ(RunTool({"--", row.name}).err, "");
  }
  fs::current_path(previous);
}
#endif

// --- Mending keeps everything it does not replace -----------------------------------

// The listing lines the writer makes of a block: its listing without the block.
std::string LinesOf(const testing::TempDir& dir, const std::string& block) {
  const Outcome o = RunTool({"--listing", dir.Write("lines-of.crt", block)});
  return o.out.substr(0, o.out.find("-----BEGIN"));
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// What a file is, besides its bytes: all that mending must keep.
struct Metadata {
  uint64_t identity = 0;
  int links = 0;
  bool read_only = false;
#ifndef _WIN32
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::map<std::string, std::string> attributes;  // every extended attribute, ACLs included
#endif
  bool operator==(const Metadata& o) const {
#ifndef _WIN32
    if (owner != o.owner || group != o.group || mode != o.mode || attributes != o.attributes) return false;
#endif
    return links == o.links && read_only == o.read_only;
  }
};

Metadata MetadataOf(const std::string& path) {
  Metadata m;
  std::error_code error;
  m.links = static_cast<int>(fs::hard_link_count(fs::u8path(path), error));
  m.read_only = (fs::status(fs::u8path(path)).permissions() & fs::perms::owner_write) == fs::perms::none;
#ifndef _WIN32
  struct stat info {};
  ::lstat(path.c_str(), &info);
  m.identity = info.st_ino;
  m.owner = info.st_uid;
  m.group = info.st_gid;
  m.mode = info.st_mode;
  std::string names(4096, '\0');
  names.resize(static_cast<size_t>(std::max<ssize_t>(0, ::llistxattr(path.c_str(), names.data(), names.size()))));
  for (size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    std::string value(4096, '\0');
    value.resize(static_cast<size_t>(
        std::max<ssize_t>(0, ::lgetxattr(path.c_str(), names.c_str() + at, value.data(), value.size()))));
    m.attributes[names.c_str() + at] = value;
  }
#endif
  return m;
}

TEST(Mending, KeepsEveryByteAndAllAFileIsThatItDoesNotReplace) {
  testing::TempDir dir;
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  const std::string two = ReadAll(kExamples + "/two-line-serial.pem");
  const std::string one = ReadAll(kExamples + "/one-line-serial.pem");
  const std::string block = BlockOf(compat);
  const std::string lines = LinesOf(dir, block);
  ASSERT_EQ(lines.rfind("Certificate:\n", 0), 0u) << lines;
  const std::string key = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  // As a PKCS#12 export writes a certificate out.
  const std::string bag =
      "Bag Attributes\n    localKeyID: 01 02 03\n    friendlyName: site\n"
      "subject=CN = www.example.com\n\nissuer=CN = Example CA\n\n";
  const std::string long_name = std::string(251, 'n') + ".pem";
  const struct KeptRow {
    std::string name;
    std::string before;
    std::string after;  // the exact bytes expected; empty: as before
    const char* said;   // what the run says of it
  } rows[] = {
      {"pkcs12.pem", bag + block, lines + bag + block, "mended"},
      // The first -text listing is replaced; the others are text between blocks.
      {"bundle.pem", compat + two + one, lines + block + two + one, "mended"},
      {"comments.pem", "# site\n# renewed 2025\n" + block + "# chain\n" + BlockOf(two),
       lines + "# site\n# renewed 2025\n" + block + "# chain\n" + BlockOf(two), "mended"},
      {"notes.pem", compat + "renew before March\n", lines + block + "renew before March\n", "mended"},
      {"crlf.pem", Crlf(compat), Crlf(lines + block), "mended"},
      {"bom.pem", "\xEF\xBB\xBF" + compat, "\xEF\xBB\xBF" + lines + block, "mended"},
      {"key-first.pem", key + compat, lines + key + compat, "mended"},
      {"a comment in the listing.pem", "Certificate:\n    Data:\n# mine\n" + block,
       lines + "Certificate:\n    Data:\n# mine\n" + block, "mended"},
      {long_name, compat, lines + block, "mended"},
      {"read-only.pem", compat, "", "left as it is: read-only"},
      {"hard-linked.pem", compat, "", "left as it is: has 2 names"},
#ifndef _WIN32
      {"owned.pem", compat, lines + block, "mended"},
      {"acl.pem", compat, lines + block, "mended"},
      {"attribute.pem", compat, lines + block, "mended"},
#endif
  };
  const std::string folder = dir.Path("d");
  fs::create_directories(fs::u8path(folder));
  // As the walk names them: the folder, the system's separator, the name.
  const auto path = [&](const std::string& name) { return (fs::u8path(folder) / fs::u8path(name)).u8string(); };
  for (const KeptRow& row : rows) dir.Write("d/" + row.name, row.before);
  fs::permissions(fs::u8path(path("read-only.pem")),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  fs::create_hard_link(fs::u8path(path("hard-linked.pem")), fs::u8path(dir.Path("second-name.pem")));
#ifndef _WIN32
  // Another owner and group (when run as root), an ACL with a group::r--
  // entry and a named user, and an attribute of the user's own.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path("owned.pem").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(path("owned.pem").c_str(), 0640), 0);
  const unsigned char acl[] = {2,    0, 0, 0,                           // version
                               1,    0, 6, 0, 0xff, 0xff, 0xff, 0xff,   // user::rw-
                               2,    0, 4, 0, 0xfe, 0xff, 0,    0,      // user:65534:r--
                               4,    0, 4, 0, 0xff, 0xff, 0xff, 0xff,   // group::r--
                               0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,   // mask::r--
                               0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};  // other::---
  ASSERT_EQ(::setxattr(path("acl.pem").c_str(), "system.posix_acl_access", acl, sizeof acl, 0), 0) << errno;
  ASSERT_EQ(::setxattr(path("attribute.pem").c_str(), "user.origin", "vault 7", 7, 0), 0) << errno;
  // A link to a folder elsewhere, and a link to a file: neither followed.
  fs::create_directories(dir.Path("elsewhere"));
  dir.Write("elsewhere/outside.pem", compat);
  fs::create_directory_symlink(dir.Path("elsewhere"), path("link-to-folder"));
  dir.Write("elsewhere.pem", compat);
  fs::create_symlink(dir.Path("elsewhere.pem"), path("link.pem"));
#endif
  std::vector<Metadata> before;
  for (const KeptRow& row : rows) before.push_back(MetadataOf(path(row.name)));

  const Outcome o = RunTool({"--listing", "--in-place", "-r", folder});
  EXPECT_EQ(o.status, 1) << o.err;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const KeptRow& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_NE(o.out.find(path(row.name) + ": " + row.said), std::string::npos) << o.out;
    EXPECT_EQ(ReadAll(path(row.name)), row.after.empty() ? row.before : row.after);
    const Metadata after = MetadataOf(path(row.name));
    EXPECT_TRUE(after == before[i]);
    // Left means untouched: the very same file.
    if (row.after.empty()) {
      EXPECT_EQ(after.identity, before[i].identity);
    } else {
      EXPECT_EQ(RunTool({"--check", path(row.name)}).status, 0);
    }
  }
  EXPECT_EQ(ReadAll(dir.Path("second-name.pem")), compat);
#ifndef _WIN32
  // A link to a folder in the tree is a note, as in reading; the link to a file is left and named.
  EXPECT_NE(o.err.find("pemfields: " + path("link-to-folder") + ": skipped: a symbolic link to a folder"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.out.find(path("link.pem") + ": left as it is: a symbolic link"), std::string::npos);
  EXPECT_EQ(ReadAll(dir.Path("elsewhere/outside.pem")), compat);
  EXPECT_EQ(ReadAll(dir.Path("elsewhere.pem")), compat);
  // Named on the command line, a link to a folder is left and named too.
  const Outcome named = RunTool({"--listing", "--in-place", "-r", path("link-to-folder")});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.out.find("left as it is: a symbolic link to a folder"), std::string::npos) << named.out;
  EXPECT_EQ(ReadAll(dir.Path("elsewhere/outside.pem")), compat);
#endif
  // Nothing is left behind, and a second run finds every mended file right.
  for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
    EXPECT_NE(entry.path().filename().u8string().rfind(".pemfields-", 0), 0u) << entry.path();
  }
  const Outcome again = RunTool({"--listing", "--in-place", "-r", folder});
  EXPECT_NE(again.out.find("0 mended,"), std::string::npos) << again.out;
}

#ifndef _WIN32
// A tree that holds a link to a folder mends with status 0: the link is
// a note, as in reading, and what it leads to is left alone.
TEST(Mending, ALinkToAFolderInTheTreeIsANote) {
  testing::TempDir dir;
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  fs::create_directories(dir.Path("d"));
  fs::create_directories(dir.Path("elsewhere"));
  dir.Write("d/site.pem", compat);
  dir.Write("elsewhere/outside.pem", compat);
  fs::create_directory_symlink(dir.Path("elsewhere"), dir.Path("d/link"));
  const Outcome o = RunTool({"--listing", "--in-place", "-r", dir.Path("d")});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.err,
            "pemfields: " + dir.Path("d/link") + ": skipped: a symbolic link to a folder; not followed when mending\n");
  EXPECT_NE(o.out.find("1 mended, 0 already right, 0 left as they were\n"), std::string::npos) << o.out;
  EXPECT_EQ(ReadAll(dir.Path("elsewhere/outside.pem")), compat);
}
#endif

TEST(Mending, AFileChangedBetweenReadAndRenameIsLeftWithTheChange) {
  testing::TempDir dir;
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  const std::string appended = BlockOf(ReadAll(kExamples + "/two-line-serial.pem"));
  const std::string file = dir.Write("bundle.pem", compat);
  int held = 0;
  // Another program appends: where the system tells of openers, its open
  // waits for the mend to give way, so it comes from another thread.
  std::thread writer;
  std::atomic<bool> written{false};
  files::HoldBeforeReplacing([&](const std::string&) {
    ++held;
    writer = std::thread([&] {
      std::ofstream(fs::u8path(file), std::ios::binary | std::ios::app) << appended;
      written = true;
    });
    testing::WaitForWriter(written);
  });
  const Outcome o = RunTool({"--listing", "--in-place", file});
  files::HoldBeforeReplacing(nullptr);
  writer.join();
  EXPECT_EQ(held, 1);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find(file + ": left as it is: changed while being mended"), std::string::npos) << o.out;
  EXPECT_EQ(ReadAll(file), compat + appended);
  size_t names = 0;
  for (const auto& entry : fs::directory_iterator(fs::u8path(dir.Path("")))) names += entry.is_regular_file();
  EXPECT_EQ(names, 1u);
  // Left alone, it is mended with the change.
  EXPECT_EQ(RunTool({"--listing", "--in-place", file}).status, 0);
  EXPECT_EQ(BlockOf(ReadAll(file)), BlockOf(compat) + appended);
}

#ifndef _WIN32
// A folder or a file swapped for a link while the walk is under way (here
// while the first file to be written is being mended) moves no read or
// write outside, on one thread or on eight.
TEST(Mending, LinksSwappedInMidRunAreNotFollowed) {
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    testing::TempDir dir;
    const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
    fs::create_directories(dir.Path("d/a"));
    fs::create_directories(dir.Path("d/b"));
    fs::create_directories(dir.Path("d/c"));
    fs::create_directories(dir.Path("outside"));
    // Enough files ahead of the others that the walk, which runs a few dozen
    // inputs ahead of the work, is still in d/a at the swap.
    for (int i = 0; i < 100; ++i) dir.Write("d/a/" + std::to_string(1000 + i) + ".pem", compat);
    dir.Write("d/b/2.pem", compat);
    dir.Write("d/c/3.pem", compat);
    dir.Write("outside/2.pem", compat);
    dir.Write("outside/3.pem", compat);
    std::atomic<bool> swapped{false};
    files::HoldBeforeReplacing([&](const std::string&) {
      if (swapped.exchange(true)) return;
      fs::rename(dir.Path("d/b"), dir.Path("b-moved"));
      fs::create_directory_symlink(dir.Path("outside"), dir.Path("d/b"));
      fs::remove(dir.Path("d/c/3.pem"));
      fs::create_symlink(dir.Path("outside/3.pem"), dir.Path("d/c/3.pem"));
    });
    UseWorkerThreads(threads);
    const Outcome o = RunTool({"--listing", "--in-place", "-r", dir.Path("d")});
    UseWorkerThreads(0);
    files::HoldBeforeReplacing(nullptr);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("3.pem: left as it is: a symbolic link"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("cannot read folder"), std::string::npos) << o.err;
    EXPECT_EQ(ReadAll(dir.Path("outside/2.pem")), compat);
    EXPECT_EQ(ReadAll(dir.Path("outside/3.pem")), compat);
    EXPECT_NE(ReadAll(dir.Path("d/a/1000.pem")), compat);  // mended before the swap
  }
}

// Memory running out while one file is mended fails that file, with a
// message, and the run goes on to the next and to its summary.
TEST(Mending, MemoryRunningOutFailsOneFileNotTheRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes no address space limit";
#endif
  testing::TempDir dir;
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  dir.Write("a.pem", std::string(size_t{60} << 20, '\n') + compat);  // planned from 60 MiB held whole
  dir.Write("b.pem", compat);
  const pid_t child = ::fork();
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{48} << 20);
    const rlimit space{limit, limit};
    if (::setrlimit(RLIMIT_AS, &space) != 0) ::_exit(100);
    // One thread: workers' stacks would take the room the other file needs.
    UseWorkerThreads(1);
    const Outcome o = RunTool({"--listing", "--in-place", dir.Path("")});
    UseWorkerThreads(0);
    const bool told = o.err.find("a.pem: not enough memory") != std::string::npos;
    const bool went_on = o.out.find("b.pem: mended") != std::string::npos &&
                         o.out.find("1 mended, 0 already right, 1 left as it was") != std::string::npos;
    const Outcome checked = RunTool({"--check", dir.Path("")});
    const bool counted = checked.err.find("a.pem: not enough memory") != std::string::npos &&
                         checked.out.find(
                             "2 files checked: 1 read right, 0 read wrong, 0 with nothing to check "
                             "against, 1 could not be checked") != std::string::npos;
    ::_exit(o.status == 1 && told && went_on && counted ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(dir.Path("a.pem")), std::string(size_t{60} << 20, '\n') + compat);
}

// Under a low open-file limit some folders cannot be opened: their files are
// never reached, and the summary says how many folders went unread.
TEST(Mending, FoldersNeverReachedAreCountedAndNamed) {
#if defined(__SANITIZE_ADDRESS__)
  // The preset's undefined-behaviour checks open a pipe to tell whether memory
  // is readable: refused at the limit, they take a sound object for a bad one.
  GTEST_SKIP() << "the sanitizer's checks need descriptors the limit refuses";
#endif
  testing::TempDir dir;
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  std::string folder = dir.Path("d");
  for (int level = 0; level < 40; ++level) {
    fs::create_directories(fs::u8path(folder));
    std::ofstream(fs::u8path(folder + "/x.pem"), std::ios::binary) << compat;
    folder += "/a";
  }
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(lowest_free) + 12;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const Outcome o = RunTool({"--listing", "--in-place", "-r", dir.Path("d")});
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot read folder: " + std::string(std::strerror(EMFILE))), std::string::npos) << o.err;
  EXPECT_NE(o.out.find(", 1 folder not read (named above)\n"), std::string::npos) << o.out;
}
#endif

#ifdef _WIN32
// Paths as Windows users write them: a folder as "out\\", devices by name,
// folders deeper than 260 characters.
TEST(WindowsPaths, FoldersDevicesAndLongPaths) {
  testing::TempDir dir;
  const std::string compat = dir.Write("site.pem", ReadAll(kExamples + "/rsa-2048-compat.pem"));
  const std::string out = dir.Path("out") + "\\";
  Outcome o = RunTool({"--listing", "-o", out, compat});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(out + "site.pem")));
  // NUL and CON are written into, and refused as input.
  for (const char* device : {"NUL", "nul"}) {
    o = RunTool({"--listing", "-o", device, compat});
    EXPECT_EQ(o.status, 0) << device << o.err;
    o = RunTool({"--listing", "--force", "-o", device, compat});
    EXPECT_EQ(o.status, 0) << device << o.err;
    o = RunTool({device});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(std::string(device) + ": a device, not a file"), std::string::npos) << o.err;
  }
  // A folder 300 characters deep: mended through the \\?\ form.
  std::string deep = dir.Path("");
  while (deep.size() < 300) deep += std::string(40, 'x') + "\\";
  ASSERT_TRUE(fs::create_directories(fs::path(L"\\\\?\\" + fs::u8path(deep).wstring())));
  std::ofstream(fs::path(L"\\\\?\\" + fs::u8path(deep + "deep.pem").wstring()), std::ios::binary) << ReadAll(compat);
  o = RunTool({"--listing", "--in-place", "-r", dir.Path("")});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("deep.pem: mended"), std::string::npos) << o.out << o.err;
  // Read and checked there too, never skipped.
  o = RunTool({"-r", dir.Path("")});
  EXPECT_NE(o.out.find("deep.pem"), std::string::npos) << o.err;
  o = RunTool({"--check", "-r", dir.Path("")});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
}
#endif

// -o onto what is not a file writes into it, or for a socket says why not, and leaves it what it was.
TEST(Writing, OntoADeviceWritesIntoItAndNeverReplacesIt) {
  testing::TempDir dir;
  const std::string compat = dir.Write("site.pem", ReadAll(kExamples + "/rsa-2048-compat.pem"));
  // Any name that can exist can be written, however long.
  const std::string long_name = dir.Path(std::string(251, 'n') + ".pem");
  const Outcome o = RunTool({"--listing", "-o", long_name, compat});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadAll(long_name).rfind("Certificate:", 0), 0u);
#ifndef _WIN32
  // A socket cannot be opened for writing: named with the system's reason, with --force or without, and left.
  const std::string socket_name = dir.Path("socket.pem");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_name.c_str(), socket_name.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--listing", "-o", socket_name, compat}, {"--listing", "--force", "-o", socket_name, compat}}) {
    const Outcome refused = RunTool(arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "pemfields: cannot write " + socket_name + ": " + std::strerror(ENXIO) + "\n");
    struct stat info {};
    ASSERT_EQ(::lstat(socket_name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
  }
  ::close(listener);
  // A node of its own with the null device's numbers, never the system's.
  const std::string node = dir.Path("null");
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod: " << std::strerror(errno);
  const std::string link = dir.Path("link-to-null.pem");
  fs::create_symlink(node, link);
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-o", node}, {"--force", "-o", node}, {"-o", link}, {"--force", "-o", link}}) {
    std::vector<std::string> command = {"--listing"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(compat);
    SCOPED_TRACE(command[command.size() - 2] + (command.size() == 5 ? " --force" : ""));
    const Outcome written = RunTool(command);
    EXPECT_EQ(written.status, 0) << written.err;
    struct stat info {};
    ASSERT_EQ(::lstat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_TRUE(fs::is_symlink(link));
  }
#endif
}

#ifndef _WIN32
// Standard input's file is an input, known by what it is: -o writes over it
// neither by its name nor as a folder's output; a FIFO in a folder written
// into is not waited on.
TEST(Writing, NeverOverStandardInputsFileNorWaitingInAFolder) {
  testing::TempDir dir;
  const std::string key_and_certificate = "a private key\n" + ReadAll(kExamples + "/rsa-2048-compat.pem");
  fs::create_directories(dir.Path("out"));
  for (const auto& [output, file] :
       {std::pair<std::string, std::string>{"in.pem", "in.pem"}, {"out/", "out/stdin.pem"}}) {
    SCOPED_TRACE(output);
    const std::string path = dir.Write(file, key_and_certificate);
    const int saved = ::dup(0);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 0);
    ::close(fd);
    const Outcome o = RunTool({"--listing", "-o", dir.Path(output), "--force", "-"}, key_and_certificate, false);
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("one of the inputs"), std::string::npos) << o.err;
    EXPECT_EQ(ReadAll(path), key_and_certificate);
  }
  fs::create_directories(dir.Path("fifo"));
  ASSERT_EQ(::mkfifo(dir.Path("fifo/site.pem").c_str(), 0600), 0);
  const std::string site = dir.Write("site.pem", key_and_certificate);
  const std::string other = dir.Write("other.pem", key_and_certificate);
  const Outcome o = RunTool({"--listing", "-o", dir.Path("fifo/"), site, other});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("not waited on"), std::string::npos) << o.err;
  EXPECT_EQ(ReadAll(dir.Path("fifo/other.pem")).rfind("Certificate:", 0), 0u);
}
#endif

// A folder's listings keep their place below the folder named; a file named
// goes straight into the output folder.
TEST(Writing, ListingsInAFolderKeepThePlaceOfTheirInput) {
  testing::TempDir dir;
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  const std::string request = ReadAll(kExamples + "/request.pem");
  for (const char* folder : {"certificates/a", "certificates/b", "other"}) fs::create_directories(dir.Path(folder));
  dir.Write("certificates/a/server.pem", compat);
  dir.Write("certificates/b/server.pem", request);
  dir.Write("certificates/top.crt", compat);
  const std::string named = dir.Write("other/site.pem", request);
  const std::string out = dir.Path("listings") + "/";
  const Outcome o = RunTool({"--listing", "-o", out, "-r", dir.Path("certificates"), named});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string of_compat = RunTool({"--listing", kExamples + "/rsa-2048-compat.pem"}).out;
  const std::string of_request = RunTool({"--listing", kExamples + "/request.pem"}).out;
  const std::pair<const char*, const std::string&> kWritten[] = {
      {"a/server.pem", of_compat}, {"b/server.pem", of_request}, {"top.pem", of_compat}, {"site.pem", of_request}};
  for (const auto& [name, listing] : kWritten) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadAll(out + name), listing);
  }
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(out))) files += entry.is_regular_file();
  EXPECT_EQ(files, std::size(kWritten));
#ifndef _WIN32
  // A link where a subfolder goes is never written through; the others are written.
  const std::string elsewhere = dir.Path("elsewhere");
  fs::create_directories(elsewhere);
  const std::string linked = dir.Path("linked") + "/";
  fs::create_directories(linked);
  fs::create_directory_symlink(elsewhere, linked + "a");
  const Outcome refused = RunTool({"--listing", "-o", linked, "-r", dir.Path("certificates")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot make folder " + linked + "a: "), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(ReadAll(linked + "b/server.pem"), of_request);
#endif
}

// Inputs whose listings would meet stop the run before anything is written,
// both named.
TEST(Writing, ListingsThatWouldMeetStopTheRunFirst) {
  testing::TempDir dir;
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  for (const char* folder : {"store", "x", "y"}) fs::create_directories(dir.Path(folder));
  dir.Write("store/site.crt", compat);
  dir.Write("store/site.der", compat);
  dir.Write("store/ok.pem", compat);
  dir.Write("x/site.pem", compat);
  dir.Write("y/site.pem", compat);
  dir.Write("stdin.pem", compat);
  const char sep = static_cast<char>(fs::path::preferred_separator);
  const std::string store = dir.Path("store"), x = dir.Path("x/site.pem"), y = dir.Path("y/site.pem");
  const std::string out = dir.Path("listings") + "/";
  const struct {
    const char* what;
    std::vector<std::string> inputs;
    std::string first, second, place;
  } kMeet[] = {
      {"two extensions in a folder walked",
       {"-r", store},
       store + sep + "site.crt",
       store + sep + "site.der",
       "site.pem"},
      {"one name in two folders named", {x, y}, x, y, "site.pem"},
      {"standard input and a file of its name", {"-", dir.Path("stdin.pem")}, "-", dir.Path("stdin.pem"), "stdin.pem"},
  };
  for (const auto& row : kMeet) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> command = {"--listing", "-o", out};
    command.insert(command.end(), row.inputs.begin(), row.inputs.end());
    const Outcome o = RunTool(command, compat, false);
    EXPECT_EQ(o.status, kUsage);
    EXPECT_NE(o.err.find(row.first + " and " + row.second + " would both be written to " +
                         (fs::u8path(out) / row.place).u8string() + ", so nothing is written"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(fs::u8path(out)));
  }
}

// A numbered name (STEM-1.pem, for an input of several listings) meets the one
// listing of an input named as it is: counted before anything is written, and
// only where the numbers fall.
TEST(Writing, NumberedNamesThatWouldMeetStopTheRunFirst) {
  const std::string compat = ReadAll(kExamples + "/rsa-2048-compat.pem");
  const struct {
    int listings;       // in a.pem
    const char* other;  // beside it, with one listing
    bool meet;
  } rows[] = {
      {2, "a-1.crt", true},    {2, "a-2.crt", true},   {12, "a-07.crt", true}, {12, "a-12.crt", true},
      {2, "a-3.crt", false},   {2, "a-01.crt", false}, {2, "a-0.crt", false},  {12, "a-7.crt", false},
      {12, "a-13.crt", false}, {1, "a-1.crt", false},  // one listing is a.pem, unnumbered
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.listings) + " " + row.other);
    testing::TempDir dir;
    std::string bundle;
    for (int i = 0; i < row.listings; ++i) bundle += compat;
    fs::create_directories(dir.Path("in"));
    const std::string a = dir.Write("in/a.pem", bundle), other = dir.Write(std::string("in/") + row.other, compat);
    const std::string out = dir.Path("out") + "/";
    const Outcome o = RunTool({"--listing", "-o", out, a, other});
    if (row.meet) {
      EXPECT_EQ(o.status, kUsage);
      const std::string place = fs::u8path(row.other).stem().u8string() + ".pem";
      EXPECT_NE(o.err.find(a + " and " + other + " would both be written to " + (fs::u8path(out) / place).u8string() +
                           ", so nothing is written"),
                std::string::npos)
          << o.err;
      EXPECT_FALSE(fs::exists(fs::u8path(out)));
    } else {
      EXPECT_EQ(o.status, kOk) << o.err;
      size_t files = 0;
      for (const auto& entry : fs::directory_iterator(fs::u8path(out))) files += entry.is_regular_file();
      EXPECT_EQ(files, static_cast<size_t>(row.listings) + 1);
    }
  }
  // Standard input cannot be counted first: a name its six-digit numbers could take stops the run.
  testing::TempDir dir;
  const std::string other = dir.Write("stdin-000002.pem", compat), out = dir.Path("out") + "/";
  const Outcome o = RunTool({"--listing", "-o", out, "-", other}, compat + compat, false);
  EXPECT_EQ(o.status, kUsage);
  EXPECT_NE(o.err.find("- and " + other + " would both be written to "), std::string::npos) << o.err;
}

}  // namespace
}  // namespace pemfields::cli
