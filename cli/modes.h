// The tool's modes: one row each (the options that choose it, what it takes and reads, whether a walk follows
// links), what a mode works with, and the runs of the four modes.
#ifndef PEMFIELDS_CLI_MODES_H_
#define PEMFIELDS_CLI_MODES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/option_table.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/run.h"
#include "cli/workers.h"
#include "files/walk.h"

namespace pemfields::cli {

// Which files a folder gives a mode.
enum class FolderFiles {
  kListings,      // extension PEM, as the plug-in serves them
  kCertificates,  // every certificate extension, what --listing reads
};

// The extensions of the files a folder gives.
std::vector<std::string> Extensions(FolderFiles files);
// The same as shell patterns: "*.pem *.crt ...".
std::string Patterns(FolderFiles files);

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
  bool usage = false;         // the arguments proved wrong once the mode began (its message written)
};

// A mode: the mode options that choose it (all of them, and no other), every
// further option it takes, whether it reads standard input, which files a
// folder gives it, whether a walk follows links to folders, and what it does
// (returning how many inputs it found). A new mode is a new row.
struct Mode {
  const char* name;  // as messages name it
  std::vector<std::string> chosen_by;
  std::vector<std::string> takes;
  bool reads_standard_input;
  FolderFiles files;
  bool follows_links;
  size_t (*run)(Context& context);
};

// The mode the options given choose, or nullptr with `problem` set when they
// choose none or an option does not belong to it, named as `spellings` has it.
const Mode* ChooseMode(const CLI::App& app, const std::vector<Spelling>& spellings, std::string& problem);

// The form the options ask for.
Form FormOf(const Options& options);

// Hands each input to `visit` until standard output fails: what each input
// printed is handed on before the next is opened, so a closed pipe stops the
// run at the input it was closed on.
size_t EachInput(Context& context, const std::function<void(Input&)>& visit);

// Like EachInput, with each input's work done on a few threads once the
// run has a second input (cli/workers.h): what each returns is shown in
// input order on this thread, its words for standard error first, so the
// run prints what EachInput would, byte for byte.
size_t EachInputOnWorkers(Context& context, const Work& work);
size_t EachInputOnWorkers(Context& context, const PlacedWork& work);

// The modes' runs.
size_t ReadFields(Context& context);         // reading fields: a record per input, printed as it comes
size_t WriteListingsMode(Context& context);  // --listing
size_t CheckFiles(Context& context);         // --check: each file against its own certificate block
size_t MendFiles(Context& context);          // --listing --in-place: each file mended where it reads wrong

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_MODES_H_
