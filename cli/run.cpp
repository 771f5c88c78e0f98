// The tool's run: options, the mode table and its modes, standard output watched, and how a run ends.
#include "cli/run.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <winerror.h>
#endif

#include "cli/check.h"
#include "cli/hint.h"
#include "files/walk.h"
#include "cli/listing.h"
#include "cli/manual.h"
#include "cli/report.h"
#include "cli/words.h"
#include "dump/fields.h"
#include "dump/listing.h"

namespace pemfields::cli {

namespace {

using dump::kFieldCount;
using dump::kFields;

// --- Modes -------------------------------------------------------------------

struct Context;

// Which files a folder gives a mode.
enum class FolderFiles {
  kListings,      // extension PEM, as the plug-in serves them
  kCertificates,  // .pem .crt .cer .der .csr .req, what --listing reads
};

std::vector<std::string> Extensions(FolderFiles files) {
  if (files == FolderFiles::kListings) return {".pem"};
  return {".pem", ".crt", ".cer", ".der", ".csr", ".req"};
}

// A mode: the mode options that choose it (all of them, and no other), every
// further option it takes, whether it reads standard input, which files a
// folder gives it, and what it does (returning how many inputs it found).
// A new mode is a new row.
struct Mode {
  const char* name;  // as messages name it
  std::vector<std::string> chosen_by;
  std::vector<std::string> takes;
  bool reads_standard_input;
  FolderFiles files;
  size_t (*run)(Context& context);
};

size_t ReadFields(Context& context);
size_t WriteListingsMode(Context& context);
size_t CheckFiles(Context& context);
size_t MendFiles(Context& context);

const std::vector<Mode>& Modes() {
  static const std::vector<Mode> modes = {
      {"reading fields", {}, {"--json", "--csv", "--fields", "--recursive"}, true, FolderFiles::kListings, ReadFields},
      {"--listing",
       {"--listing"},
       {"--output", "--force", "--recursive"},
       true,
       FolderFiles::kCertificates,
       WriteListingsMode},
      {"--check", {"--check"}, {"--json", "--csv", "--recursive"}, false, FolderFiles::kListings, CheckFiles},
      {"--listing --in-place", {"--listing", "--in-place"}, {"--recursive"}, false, FolderFiles::kListings, MendFiles},
  };
  return modes;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Joined(const std::vector<std::string>& names, const char* between) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : between) + name;
  return text;
}

// The mode the options given choose, or nullptr with `problem` set when they
// choose none or an option does not belong to it.
const Mode* ChooseMode(const CLI::App& app, std::string& problem) {
  std::vector<std::string> mode_options, given;
  for (const Mode& mode : Modes()) {
    for (const std::string& flag : mode.chosen_by) {
      if (Has(mode_options, flag)) continue;
      mode_options.push_back(flag);
      if (app.get_option(flag)->count() > 0) given.push_back(flag);
    }
  }
  const Mode* chosen = nullptr;
  for (const Mode& mode : Modes()) {
    if (mode.chosen_by.size() == given.size() &&
        std::all_of(given.begin(), given.end(), [&](const std::string& flag) { return Has(mode.chosen_by, flag); })) {
      chosen = &mode;
    }
  }
  if (chosen == nullptr) {
    for (const Mode& mode : Modes()) {
      if (std::all_of(given.begin(), given.end(), [&](const std::string& flag) { return Has(mode.chosen_by, flag); })) {
        std::vector<std::string> missing;
        for (const std::string& flag : mode.chosen_by) {
          if (!Has(given, flag)) missing.push_back(flag);
        }
        problem = Words(Say::kOnlyWith, {Joined(given, " "), mode.name, Joined(missing, " ")});
        return nullptr;
      }
    }
    problem = Words(Say::kNotTogether, {Joined(given, " and ")});
    return nullptr;
  }
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    if (option->count() == 0 || option->get_positional() || Has(mode_options, name) || Has(chosen->takes, name)) {
      continue;
    }
    std::vector<std::string> owners;
    for (const Mode& mode : Modes()) {
      if (Has(mode.takes, name)) owners.push_back(mode.name);
    }
    problem = Words(Say::kNotForMode, {option->get_name(false, true), Joined(owners, " or "), chosen->name});
    return nullptr;
  }
  return chosen;
}

// --- Help ----------------------------------------------------------------------

std::string FieldNames() {
  std::string names;
  for (const dump::Field& field : kFields) names += std::string(names.empty() ? "" : ", ") + field.name;
  return names;
}

// CLI11's help with our usage line and without its type and exclusion tags.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return Words(Say::kUsage, {kUsageLine}) + "\n";
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string& type = option->get_type_name();
    return type.empty() ? "" : " " + type;
  }
};

// --- Fields --------------------------------------------------------------------

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The catalogue index of a name (any case) or number, or -1.
int32_t FieldIndex(std::string_view name) {
  if (!name.empty() && name.size() <= 2 &&
      std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int32_t number = std::stoi(std::string(name));
    return number < kFieldCount ? number : -1;
  }
  for (int32_t i = 0; i < kFieldCount; ++i) {
    if (SameNameIgnoringCase(name, kFields[i].name)) return i;
  }
  return -1;
}

// The catalogue indices of the fields the -f lists name, in the order first
// named (all of them, in catalogue order, without -f); false with `problem`
// set for an unknown or empty name.
bool SelectFields(const std::vector<std::string>& lists, std::vector<int32_t>& indices, std::string& problem) {
  if (lists.empty()) {
    for (int32_t i = 0; i < kFieldCount; ++i) indices.push_back(i);
    return true;
  }
  for (const std::string& list : lists) {
    for (size_t start = 0;;) {
      const size_t comma = std::min(list.find(',', start), list.size());
      std::string_view name = std::string_view(list).substr(start, comma - start);
      name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
      name.remove_suffix(name.size() - (name.find_last_not_of(" \t") + 1));
      if (name.empty()) {
        problem = Words(Say::kEmptyFieldName, {list});
        return false;
      }
      const int32_t index = FieldIndex(name);
      if (index < 0) {
        problem = Words(Say::kUnknownField, {name, FieldNames(), std::to_string(kFieldCount - 1)});
        return false;
      }
      if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
      if (comma == list.size()) break;
      start = comma + 1;
    }
  }
  return true;
}

// --- Standard output ---------------------------------------------------------------

// Standard output through a small buffer of our own: a write that fails is
// seen where it fails, with the system's code for it, so the run ends there.
class WatchedOutput : public std::streambuf {
 public:
  explicit WatchedOutput(std::streambuf* sink) : sink_(sink) { setp(buffer_, buffer_ + sizeof buffer_); }
  bool failed() const { return failed_; }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  // Hands the bytes on and makes them reach the system now, so that a
  // closed pipe tells at once.
  bool Drain() {
    if (failed_) return false;
    const std::streamsize size = pptr() - pbase();
    ClearErrors();
    if (size > 0 && sink_->sputn(pbase(), size) != size) return Fail();
    setp(buffer_, buffer_ + sizeof buffer_);
    ClearErrors();
    if (sink_->pubsync() != 0) return Fail();
    return true;
  }
  static void ClearErrors() {
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
  }
  bool Fail() {
    failed_ = true;
    error_ = errno;
#ifdef _WIN32
    // The C runtime words a pipe closed by its reader as EINVAL; the
    // system's own code tells it apart (Windows says "being closed", Wine
    // "not connected").
    if (_doserrno == ERROR_BROKEN_PIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_PIPE_NOT_CONNECTED) {
      error_ = EPIPE;
    }
#endif
    return false;
  }

  std::streambuf* sink_;
  bool failed_ = false;
  int error_ = 0;
  char buffer_[4096];
};

// --- Running a mode ------------------------------------------------------------------

// The options as given.
struct Options {
  bool json = false, csv = false, recursive = false;
  std::vector<std::string> lists, files;
  bool listing = false, force = false, check = false, in_place = false;
  std::string output;
  std::string generate;  // man, bash, zsh or fish: print that instead of running a mode
};

// What a mode works with.
struct Context {
  const Streams& io;
  std::ostream& out;  // standard output, watched
  const WatchedOutput& watch;
  const Options& options;
  std::vector<int32_t> indices;
  files::WalkOptions walk;
  bool failed = false;
  size_t unread_folders = 0;  // folders the walk could not read: their files are never reached
  bool usage = false;  // the arguments proved wrong once the mode began (its message written)
};

Form FormOf(const Options& options) { return options.json ? Form::kJson : options.csv ? Form::kCsv : Form::kText; }

// Hands each input to `visit` until standard output fails: what each input
// printed is handed on before the next is opened, so a closed pipe stops the
// run at the input it was closed on.
size_t EachInput(Context& context, const std::function<void(Input&)>& visit) {
  const auto note = [&](const files::WalkNote& walk_note) {
    Complain(context.io.err, Words(walk_note));
    context.failed = context.failed || walk_note.fails();
    context.unread_folders += walk_note.fails();
  };
  // Memory running out ends one file's work, or the walk, never the run
  // without its message and summary; the inputs found are counted as they
  // come, so a walk cut short still counts them.
  size_t found = 0;
  try {
    files::ForEachInput(context.options.files, context.walk, note, [&](Input& input) {
      ++found;
      if (context.watch.failed()) return false;
      try {
        visit(input);
      } catch (const std::bad_alloc&) {
        Complain(context.io.err, input.name, Words(Say::kNoMemory));
        context.failed = true;
      }
      context.out.flush();
      return !context.watch.failed();
    });
  } catch (const std::bad_alloc&) {
    Complain(context.io.err, Words(Say::kNoMemoryToWalk));
    context.failed = true;
  }
  return found;
}

// In read mode: one line when what was read cannot be trusted, with the
// command that gives the file a listing that reads right. Blocks are looked
// for where the plug-in reads, so a large file costs no more than a request.
Differs Warn(const Input& input, const Record& record, std::string_view bytes, std::ostream& err) {
  using Kind = check::Failure::Kind;
  const Kind failed = record.failure.kind;
  if (failed == Kind::kUnreadable || failed == Kind::kTooLong) {
    Complain(err, input.name, Words(record.failure));
    return Differs::kUnknown;
  }
  if (failed != Kind::kNone) {
    // The advice costs a look at the file's folder, so only a file that needs it gets it.
    const Advice advice = Advise(input, bytes);
    std::string words = Words(record.failure);
    if (advice.remedy != Advice::Remedy::kNone || failed == Kind::kNoListing) words += "; " + Words(advice, input.name);
    Complain(err, input.name, words);
  }
  if (IsCrlListing(bytes)) Complain(err, input.name, Words(Say::kCrlListing));
  const check::Verdict verdict = check::Check(bytes);
  if (verdict.state == check::Verdict::State::kRight) return Differs::kNo;
  if (verdict.state != check::Verdict::State::kWrong && verdict.state != check::Verdict::State::kFailsAlike) {
    return Differs::kUnknown;
  }
  if (failed == Kind::kNone) {
    const Advice advice = Advise(input, bytes);
    std::string what = Words(advice, input.name);
    if (!input.from_stdin) what = Words(Say::kShowsThem, {"pemfields --check " + ShellWord(input.name)}) + "; " + what;
    Complain(err, Words(Say::kFieldsDiffer, {input.name, std::to_string(verdict.differences.size()),
                                             std::to_string(kFieldCount),
                                             Words(advice.request ? Say::kRequest : Say::kCertificate), what}));
  }
  return Differs::kYes;
}

// Reading fields: a record per input, printed as it comes.
size_t ReadFields(Context& context) {
  const auto printer = MakePrinter(FormOf(context.options), Job::kRead, context.out, context.io.err, context.indices);
  printer->Begin();
  const size_t found = EachInput(context, [&](Input& input) {
    if (input.from_stdin) input.bytes = files::ReadAtMost(context.io.in, dump::Listing::kMaxBytes + 1);
    std::string bytes;
    Record record;
    record.failure = ReadHead(input, bytes);
    if (record.failure.kind == check::Failure::Kind::kNone) record = check::ReadRecord(bytes, context.indices);
    const Differs differs = Warn(input, record, bytes, context.io.err);
    context.failed = context.failed || record.failure.kind != check::Failure::Kind::kNone;
    for (const FieldResult& field : record.fields) {
      context.failed = context.failed || field.failure.kind != check::Failure::Kind::kNone;
    }
    printer->Read(input.name, record, differs);
  });
  if (!context.watch.failed()) printer->End();
  return found;
}

// --listing: the inputs gathered first, then read as streams, block by block.
size_t WriteListingsMode(Context& context) {
  std::vector<Input> inputs;
  const size_t found = EachInput(context, [&](Input& input) {
    if (input.refused != files::Refusal::kNone) {
      Complain(context.io.err, input.name, Words(input.refused));
      context.failed = true;
    } else {
      inputs.push_back(std::move(input));
    }
  });
  if (found == 0) return 0;
  const int status = WriteListings(inputs, context.io.in, {context.options.output, context.options.force}, context.out,
                                   context.io.err);
  context.usage = status == kUsage;
  context.failed = context.failed || status != kOk;
  return found;
}

// --check: each file against its own certificate block.
size_t CheckFiles(Context& context) {
  const auto printer = MakePrinter(FormOf(context.options), Job::kCheck, context.out, context.io.err, {});
  printer->Begin();
  const size_t found = EachInput(context, [&](Input& input) {
    FileCheck check;
    if (input.refused == files::Refusal::kNone) {
      check = CheckFile(input.name);
    } else {
      check.unreadable = Words(input.refused);
    }
    const check::Verdict::State state = check.unreadable.empty() ? check.verdict.state : check::Verdict::State::kFailed;
    std::string bytes;
    if (state == check::Verdict::State::kFailsAlike && ReadHead(input, bytes).kind == check::Failure::Kind::kNone) {
      check.hint = Words(Advise(input, bytes), input.name);
    }
    context.failed =
        context.failed || (state != check::Verdict::State::kRight && state != check::Verdict::State::kNoBlock);
    printer->Checked(input.name, check);
  });
  // A machine form is whole even when nothing was found; the counts are not printed for nothing.
  if ((found > 0 || FormOf(context.options) != Form::kText) && !context.watch.failed()) printer->End();
  return found;
}

// --listing --in-place: each file mended where it reads wrong.
size_t MendFiles(Context& context) {
  const auto printer = MakePrinter(Form::kText, Job::kMend, context.out, context.io.err, {});
  const size_t found = EachInput(context, [&](Input& input) {
    FileMend mend;
    if (input.refused == files::Refusal::kNone) {
      mend = MendFile(input);
    } else {
      mend.state = FileMend::State::kLeft;
      mend.reason = Words(input.refused);
    }
    context.failed = context.failed || mend.state == FileMend::State::kLeft || mend.state == FileMend::State::kFailed;
    printer->Mended(input.name, mend);
  });
  if ((found > 0 || context.unread_folders > 0) && !context.watch.failed()) {
    printer->FoldersNotRead(context.unread_folders);
    printer->End();
  }
  return found;
}

// --- Steps of a run ---------------------------------------------------------------------

// The option table: every option the tool takes, bound to `options`.
void AddOptions(CLI::App& app, Options& options) {
  app.formatter(std::make_shared<HelpFormatter>());
  // "/path" is a file name on every system, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_version_flag("-V,--version", PEMFIELDS_VERSION);
  app.add_flag("--json", options.json, "Print JSON: the format's number, then a record per file");
  app.add_flag("--csv", options.csv, "Print CSV: a header row, then a row per file");
  app.add_option("-f,--fields", options.lists,
                 "Show only these fields: names (any case) or numbers, separated by commas; may be repeated")
      ->allow_extra_args(false)
      ->type_name("NAME,...");
  app.add_flag("--listing", options.listing,
               "Write, for each certificate or request (PEM, bundles or DER), the listing the plug-in reads");
  app.add_option("-o,--output", options.output, "With --listing: the file to write, or with several, the folder")
      ->type_name("OUT");
  app.add_flag("--force", options.force, "With --listing: write over files that exist, inputs included");
  app.add_flag("--check", options.check,
               "Tell which files read wrong: the plug-in's values against those of the certificate block each holds");
  app.add_flag("--in-place", options.in_place,
               "With --listing: rewrite each file as the listing of its first certificate, its blocks kept");
  app.add_flag("-r,--recursive", options.recursive, "Read the files in the subfolders of a folder too");
  app.add_option("FILE|FOLDER|-", options.files,
                 "Listing files, folders of them, or - for standard input (after --, every argument is a file)")
      ->type_name("");
  app.footer(Footer());
  // The man page and the completions are made from this very table (at build time too).
  app.add_option("--generate", options.generate,
                 "Print the man page (man) or a shell's completion script (bash, zsh, fish, powershell)")
      ->check(CLI::IsMember(GeneratedKinds()))
      ->type_name("KIND");
}

// An option given without its value, as CLI11 names it ("--fields: 1
// required ... missing"), told with an example of the value it takes.
std::string NeedsValue(const std::string& parser_words) {
  static const std::pair<const char*, const char*> kExamples[] = {
      {"--fields", "--fields Version,CommonName"},
      {"--output", "-o listings/"},
      {"--generate", "--generate man"},
  };
  const std::string option = parser_words.substr(0, parser_words.find(':'));
  for (const auto& [name, example] : kExamples) {
    if (option == name) return Words(Say::kNeedsValue, {option, example});
  }
  return parser_words;
}

int Usage(std::ostream& err, const std::string& message) {
  Complain(err, message);
  err << Words(Say::kUsage, {kUsageLine}) << "\n" << Words(Say::kMoreHelp) << "\n";
  return kUsage;
}

// Checks what the options ask of `mode` that the parser cannot: empty when
// the run can go ahead, else why not. Names standard input when no file is given.
std::string Misuse(const Mode& mode, Options& options, std::vector<int32_t>& indices, const Streams& io) {
  if (options.json && options.csv) return Words(Say::kNotTogether, {"--json and --csv"});
  std::string problem;
  if (!SelectFields(options.lists, indices, problem)) return problem;
  if (options.files.empty()) {
    if (io.in_is_terminal) return Words(Say::kTerminal);
    options.files.push_back("-");
  }
  const auto stdin_count = std::count(options.files.begin(), options.files.end(), "-");
  if (stdin_count > 1) return Words(Say::kStandardInputTwice);
  if (stdin_count > 0 && !mode.reads_standard_input) return Words(Say::kNotOnStandardInput, {mode.name});
  return {};
}

// Flushes standard output and says how the run ends. A closed pipe (EPIPE:
// the reader, such as head, has all it wants) is no failure: the run ends
// there with status 0 and no message, so `set -o pipefail` scripts go on.
int Finish(std::ostream& out, const WatchedOutput& watch, std::ostream& err, int status) {
  out.flush();
  if (!watch.failed()) return status;
  if (watch.error() == EPIPE) return kOk;
  // The stream's failure comes as errno on every system, not as a Windows code.
  Complain(err, Words(Say::kCannotWriteOutput, {std::generic_category().message(watch.error())}));
  return kOutputError;
}

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// For an option the parser did not know, the nearest it does ("--jsno":
// "--json"), within a third of its length; empty when none is that near.
std::string NearestOption(const CLI::App& app) {
  std::string nearest;
  for (std::string given : app.remaining()) {
    if (given.size() < 3 || given.compare(0, 2, "--") != 0) continue;
    given = given.substr(0, given.find('='));
    size_t best = given.size() / 3 + 1;
    for (const CLI::Option* option : app.get_options()) {
      if (option->get_group().empty()) continue;
      for (const std::string& name : option->get_lnames()) {
        const size_t distance = EditDistance(given, "--" + name);
        if (distance < best) {
          best = distance;
          nearest = "--" + name;
        }
      }
    }
    if (!nearest.empty()) return nearest;
  }
  return nearest;
}

}  // namespace

int Run(int argc, const char* const* argv, const Streams& io) {
  WatchedOutput watch(io.out.rdbuf());
  std::ostream out(&watch);
  CLI::App app{
      "Shows the fields of certificate listings (the text a certificate tool prints ahead of the encoded "
      "block), as the file manager plug-in reads them.",
      "pemfields"};
  Options options;
  AddOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return Finish(out, watch, io.err, kOk);
  } catch (const CLI::CallForVersion&) {
    out << "pemfields " << PEMFIELDS_VERSION << "\n";
    return Finish(out, watch, io.err, kOk);
  } catch (const CLI::ArgumentMismatch& e) {
    return Usage(io.err, NeedsValue(e.what()));
  } catch (const CLI::ParseError& e) {
    const std::string nearest = NearestOption(app);
    return Usage(io.err, e.what() + (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
  }
  if (!options.generate.empty()) {
    Generate(app, options.generate, out);
    return Finish(out, watch, io.err, kOk);
  }
  std::string problem;
  const Mode* mode = ChooseMode(app, problem);
  if (mode == nullptr) return Usage(io.err, problem);
  // Mending never walks into a link to a folder.
  Context context{io, out, watch, options, {}, {options.recursive, Extensions(mode->files), mode->run != MendFiles}};
  problem = Misuse(*mode, options, context.indices, io);
  if (!problem.empty()) return Usage(io.err, problem);
  const size_t found = mode->run(context);
  if (context.usage) return kUsage;
  if (found == 0 && !watch.failed()) {
    const Say which = mode->files == FolderFiles::kListings ? Say::kListingFiles : Say::kCertificateFiles;
    Complain(io.err, Words(Say::kNoInput, {Words(which)}));
    context.failed = true;
  }
  return Finish(out, watch, io.err, context.failed ? kFailed : kOk);
}

}  // namespace pemfields::cli
