// Options and modes, inputs, and the one loop of inputs and fields behind every output form.
#include "cli/run.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/inputs.h"
#include "cli/listing.h"
#include "cli/manual.h"
#include "cli/report.h"
#include "dump/fields.h"

namespace pemfields::cli {

namespace {

using dump::kFieldCount;
using dump::kFields;

// --- Modes -------------------------------------------------------------------

// What a run does.
enum class Action { kRead, kListing, kCheck, kInPlace };

// A mode: the mode options that choose it (all of them, and no other) and
// every further option it takes. A new mode is a new row.
struct Mode {
  Action action;
  const char* name;  // as messages name it
  std::vector<std::string> chosen_by;
  std::vector<std::string> takes;
};

const std::vector<Mode>& Modes() {
  static const std::vector<Mode> modes = {
      {Action::kRead, "reading fields", {}, {"--json", "--csv", "--fields", "--recursive"}},
      {Action::kListing, "--listing", {"--listing"}, {"--output", "--force", "--recursive"}},
      {Action::kCheck, "--check", {"--check"}, {"--json", "--csv", "--recursive"}},
      {Action::kInPlace, "--listing --in-place", {"--listing", "--in-place"}, {"--recursive"}},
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
        problem = Joined(given, " ") + " works only with " + mode.name;
        return nullptr;
      }
    }
    problem = Joined(given, " and ") + " cannot be used together";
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
    problem = option->get_name(false, true) + " is for " + Joined(owners, " or ") + ", not for " + chosen->name;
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
    return std::string("Usage: ") + kUsageLine + "\n";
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

// The catalogue indices of the fields the -f lists name, in catalogue order;
// false with `problem` set for an unknown or empty name.
bool SelectFields(const std::vector<std::string>& lists, std::vector<int32_t>& indices, std::string& problem) {
  std::vector<bool> wanted(kFieldCount, lists.empty());
  for (const std::string& list : lists) {
    for (size_t start = 0;;) {
      const size_t comma = std::min(list.find(',', start), list.size());
      std::string_view name = std::string_view(list).substr(start, comma - start);
      name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
      name.remove_suffix(name.size() - (name.find_last_not_of(" \t") + 1));
      if (name.empty()) {
        problem = "an empty field name in --fields '" + Escaped(list) + "'";
        return false;
      }
      const int32_t index = FieldIndex(name);
      if (index < 0) {
        problem = "unknown field '" + Escaped(name) + "'; the fields are " + FieldNames() + " (or 0 to " +
                  std::to_string(kFieldCount - 1) + ")";
        return false;
      }
      wanted[static_cast<size_t>(index)] = true;
      if (comma == list.size()) break;
      start = comma + 1;
    }
  }
  for (int32_t i = 0; i < kFieldCount; ++i) {
    if (wanted[static_cast<size_t>(i)]) indices.push_back(i);
  }
  return true;
}

// --- Ending ----------------------------------------------------------------------

int Usage(std::ostream& err, const std::string& message) {
  err << "pemfields: " << message << "\nUsage: " << kUsageLine << "\nRun 'pemfields --help' for more.\n";
  return kUsage;
}

// Flushes standard output and says how the run ends; `write_error` is errno
// as the write that failed left it. A closed pipe (EPIPE: the reader, such as
// head, has all it wants) ends with kOutputError and no message, as quietly
// as SIGPIPE would have ended it.
int Finish(const Streams& io, int status, int write_error) {
  if (io.out) {
    errno = 0;
    io.out.flush();
    write_error = errno;
  }
  if (io.out) return status;
  if (write_error != EPIPE) io.err << "pemfields: cannot write to standard output\n";
  return kOutputError;
}

// --check: each file against its own certificate block. How many files there were.
size_t CheckFiles(const std::vector<std::string>& files, const WalkOptions& walk, Form form, const Streams& io,
                  bool& failed, int& write_error) {
  const auto printer = MakeCheckPrinter(form, io.out, io.err);
  const size_t found = ForEachInput(files, walk, io.err, failed, [&](Input& input) {
    if (!io.out) return false;
    Check check;
    if (input.refused.empty()) {
      check = CheckFile(input.name);
    } else {
      check.failure = input.refused;
    }
    failed = failed || check.state == Check::State::kWrong || check.state == Check::State::kFailed;
    errno = 0;
    printer->File(input.name, check);
    write_error = errno;
    return true;
  });
  if (io.out && found > 0) {
    errno = 0;
    printer->End();
    write_error = errno;
  }
  return found;
}

// --listing --in-place: each file mended where it reads wrong. How many files there were.
size_t MendFiles(const std::vector<std::string>& files, const WalkOptions& walk, const Streams& io, bool& failed,
                 int& write_error) {
  size_t mended = 0, right = 0, left = 0;
  const size_t found = ForEachInput(files, walk, io.err, failed, [&](Input& input) {
    if (!io.out) return false;
    Mend mend;
    if (input.refused.empty()) {
      mend = MendFile(input.name);
    } else {
      mend.state = Mend::State::kLeft;
      mend.reason = input.refused;
    }
    const std::string name = Escaped(input.name);
    errno = 0;
    switch (mend.state) {
      case Mend::State::kMended:
        ++mended;
        io.out << name << ": mended\n";
        break;
      case Mend::State::kAlreadyRight:
        ++right;
        break;
      case Mend::State::kNoBlock:
        ++left;
        io.out << name << ": left as it is: " << mend.reason << "\n";
        break;
      case Mend::State::kLeft:
        ++left;
        failed = true;
        io.out << name << ": left as it is: " << Escaped(mend.reason) << "\n";
        break;
      case Mend::State::kFailed:
        ++left;
        failed = true;
        io.err << "pemfields: cannot mend " << name << ": " << Escaped(mend.reason) << "\n";
        break;
    }
    write_error = errno;
    return true;
  });
  if (io.out && found > 0) {
    errno = 0;
    io.out << mended << " mended, " << right << " already right, " << left << " left as they were\n";
    write_error = errno;
  }
  return found;
}

// In read mode: one line when a file's values are not its own certificate's.
void WarnWhenWrong(const Input& input, const Record& record, size_t field_count, std::ostream& err) {
  if (input.from_stdin || !input.refused.empty() || !record.failure.empty()) return;
  const bool all = field_count == static_cast<size_t>(kFieldCount);
  // Blocks are looked for where the plug-in reads, so a large file costs no more than a request.
  const Check check =
      CheckFile(input.name, all && record.failure.empty() ? &record : nullptr, dump::Listing::kMaxBytes);
  if (check.state != Check::State::kWrong) return;
  const std::string name = Escaped(input.name);
  err << "pemfields: " << name << ": " << check.differences.size() << " of " << kFieldCount
      << " fields differ from its certificate; 'pemfields --check " << name
      << "' shows them, 'pemfields --listing --in-place " << name << "' mends the file\n";
}

}  // namespace

int Run(int argc, const char* const* argv, const Streams& io) {
  CLI::App app{
      "Shows the fields of certificate listings (the text a certificate tool prints ahead of the encoded "
      "block), as the file manager plug-in reads them.",
      "pemfields"};
  app.formatter(std::make_shared<HelpFormatter>());
  bool json = false, csv = false, recursive = false;
  std::vector<std::string> lists, files;
  // "/path" is a file name on every system, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", PEMFIELDS_VERSION);
  CLI::Option* json_flag = app.add_flag("--json", json, "Print one JSON array with an object per file");
  app.add_flag("--csv", csv, "Print CSV: a header row, then one row per file")->excludes(json_flag);
  app.add_option("-f,--fields", lists,
                 "Show only these fields: names (any case) or numbers, separated by commas; may be repeated")
      ->allow_extra_args(false)
      ->type_name("NAME,...");
  bool listing = false, force = false;
  std::string output;
  app.add_flag("--listing", listing,
               "Write, for each certificate or request (PEM, bundles or DER), the listing the plug-in reads");
  app.add_option("-o,--output", output, "With --listing: the file to write, or with several, the folder")
      ->type_name("OUT");
  app.add_flag("--force", force, "With --listing: write over files that exist, inputs included");
  bool check = false, in_place = false;
  app.add_flag("--check", check,
               "Tell which files read wrong: the plug-in's values against those of the certificate block each holds");
  app.add_flag("--in-place", in_place,
               "With --listing: rewrite each file as the listing of its first certificate, its blocks kept");
  app.add_flag("-r,--recursive", recursive, "Read the files in the subfolders of a folder too");
  app.add_option("FILE|FOLDER|-", files,
                 "Listing files, folders of them, or - for standard input (after --, every argument is a file)")
      ->type_name("");
  app.footer(Footer());
  // The man page and the completions are made from this very table (at build time too).
  std::string generate;
  app.add_option("--generate", generate, "Print the man page (man) or a shell's completion script (bash, zsh, fish)")
      ->check(CLI::IsMember(GeneratedKinds()))
      ->type_name("KIND");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    errno = 0;
    io.out << app.help();
    return Finish(io, kOk, errno);
  } catch (const CLI::CallForVersion&) {
    errno = 0;
    io.out << "pemfields " << PEMFIELDS_VERSION << "\n";
    return Finish(io, kOk, errno);
  } catch (const CLI::ParseError& e) {
    return Usage(io.err, e.what());
  }

  if (!generate.empty()) {
    errno = 0;
    Generate(app, generate, io.out);
    return Finish(io, kOk, errno);
  }

  std::string problem;
  const Mode* mode = ChooseMode(app, problem);
  if (mode == nullptr) return Usage(io.err, problem);
  std::vector<int32_t> indices;
  if (!SelectFields(lists, indices, problem)) return Usage(io.err, problem);
  if (files.empty()) {
    if (io.in_is_terminal) return Usage(io.err, "no FILE given, and standard input is a terminal");
    files.push_back("-");
  }
  if (std::count(files.begin(), files.end(), "-") > 1) return Usage(io.err, "standard input (-) named more than once");

  bool failed = false;
  size_t found = 0;
  int write_error = 0;
  WalkOptions walk{recursive, FolderFiles::kListings};
  if (mode->action == Action::kListing) {
    walk.files = FolderFiles::kCertificates;
    std::vector<Input> inputs;
    found = ForEachInput(files, walk, io.err, failed, [&](Input& input) {
      if (!input.refused.empty()) {
        io.err << "pemfields: " << Escaped(input.name) << ": " << input.refused << "\n";
        failed = true;
      } else {
        inputs.push_back(std::move(input));  // read later as a stream, block by block
      }
      return true;
    });
    errno = 0;
    if (found > 0) {
      const int status = WriteListings(inputs, io.in, {output, force}, io.out, io.err);
      if (status == kUsage) return kUsage;
      failed = status != kOk || failed;
    }
    write_error = errno;
  }
  if (mode->action == Action::kCheck || mode->action == Action::kInPlace) {
    if (std::count(files.begin(), files.end(), "-") > 0) {
      return Usage(io.err, std::string(mode->name) + " works on files, not on standard input (-)");
    }
    found = mode->action == Action::kCheck ? CheckFiles(files, walk,
                                                        json  ? Form::kJson
                                                        : csv ? Form::kCsv
                                                              : Form::kText,
                                                        io, failed, write_error)
                                           : MendFiles(files, walk, io, failed, write_error);
  }
  if (mode->action == Action::kRead) {
    const auto printer = MakePrinter(json ? Form::kJson : csv ? Form::kCsv : Form::kText, io.out, indices);
    errno = 0;
    printer->Begin();
    write_error = errno;
    found = ForEachInput(files, walk, io.err, failed, [&](Input& input) {
      if (!io.out) return false;  // once output fails, reading on is wasted
      if (input.from_stdin) input.bytes = ReadAtMost(io.in, dump::Listing::kMaxBytes + 1);
      const Record record = ReadRecord(input, indices);
      if (!record.failure.empty()) {
        io.err << "pemfields: " << Escaped(input.name) << ": " << Escaped(record.failure) << "\n";
        failed = true;
      }
      for (const FieldResult& field : record.fields) failed = failed || !field.error.empty();
      WarnWhenWrong(input, record, indices.size(), io.err);
      errno = 0;
      printer->File(input.name, record);
      write_error = errno;
      return true;
    });
    if (io.out) {
      errno = 0;
      printer->End();
      write_error = errno;
    }
  }
  if (found == 0 && io.out) {
    io.err << "pemfields: no input found: the folders named hold no "
           << (walk.files == FolderFiles::kListings ? "listing files (*.pem)"
                                                    : "certificate files (*.pem *.crt *.cer *.der *.csr *.req)")
           << "\n";
    failed = true;
  }
  return Finish(io, failed ? kFailed : kOk, write_error);
}

}  // namespace pemfields::cli
