// The tool's run: the options parsed, a mode chosen and run, and how the run ends.
#include "cli/run.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.h"
#include "cli/manual.h"
#include "cli/modes.h"
#include "cli/option_table.h"
#include "cli/output.h"
#include "cli/words.h"

namespace pemfields::cli {

namespace {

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
    if (!mode.reads_standard_input) return Words(Say::kNeedsFile, {mode.name});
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

// For an option the parser did not know, the nearest it does ("--jsno":
// "--json"); empty when none is near.
std::string NearestOption(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  for (const std::string& given : app.remaining()) {
    if (given.size() < 3 || given.compare(0, 2, "--") != 0) continue;
    std::string nearest = Nearest(std::string_view(given).substr(0, given.find('=')), names);
    if (!nearest.empty()) return nearest;
  }
  return {};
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
  AddOptions(app, options, io.help_width);
  // A flag given a value would be read as on or off, and "--fields=" would take the next argument as its
  // value: neither is what was typed, so both are refused before the parser sees them.
  const std::vector<Spelling> spellings =
      Spellings(app, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  for (const Spelling& spelling : spellings) {
    if (spelling.flag && spelling.value) return Usage(io.err, Words(Say::kTakesNoValue, {spelling.typed}));
    if (!spelling.flag && spelling.value && spelling.value->empty())
      return Usage(io.err, NeedsValue(spelling.typed + ":"));
  }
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
  const Mode* mode = ChooseMode(app, spellings, problem);
  if (mode == nullptr) return Usage(io.err, problem);
  Context context{io, out, watch, options, {}, {options.recursive, Extensions(mode->files), mode->follows_links}};
  problem = Misuse(*mode, options, context.indices, io);
  if (!problem.empty()) return Usage(io.err, problem);
  const size_t found = mode->run(context);
  if (context.usage) return kUsage;
  if (found == 0 && !watch.failed()) {
    const auto& which = mode->files == FolderFiles::kListings ? Say::kListingFiles : Say::kCertificateFiles;
    Complain(io.err, Words(Say::kNoInput, {Words(which, {Patterns(mode->files)})}));
    context.failed = true;
  }
  return Finish(out, watch, io.err, context.failed ? kFailed : kOk);
}

}  // namespace pemfields::cli
