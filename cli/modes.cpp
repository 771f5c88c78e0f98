// The mode table, choosing a mode from the options given, and the walk of inputs every mode shares.
#include "cli/modes.h"

#include <algorithm>
#include <new>

#include "cli/words.h"

namespace pemfields::cli {

namespace {

// Mending never walks into a link to a folder.
const std::vector<Mode>& Modes() {
  // Each row lists, in Mode's field order, its name, the flags that choose it, the further options
  // it takes, whether it reads standard input, its folder files, whether its walk follows links,
  // and its run. Rows are searched in this order, so the order picks which mode an "only with"
  // message names.
  static const std::vector<Mode> modes = {
      {"reading fields",
       {},
       {"--json", "--csv", "--fields", "--recursive"},
       true,
       FolderFiles::kListings,
       true,
       ReadFields},
      {"--listing",
       {"--listing"},
       {"--output", "--force", "--recursive"},
       true,
       FolderFiles::kCertificates,
       true,
       WriteListingsMode},
      {"--check", {"--check"}, {"--json", "--csv", "--recursive"}, false, FolderFiles::kListings, true, CheckFiles},
      {"--listing --in-place",
       {"--listing", "--in-place"},
       {"--recursive"},
       false,
       FolderFiles::kListings,
       false,
       MendFiles},
  };
  return modes;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> Extensions(FolderFiles files) {
  // Listing folders give only PEM files; certificate folders also give DER and request extensions.
  if (files == FolderFiles::kListings) return {".pem"};
  return {".pem", ".crt", ".cer", ".der", ".csr", ".req"};
}

std::string Patterns(FolderFiles files) {
  std::string patterns;
  // For example, {".pem", ".crt"} gives "*.pem *.crt": only the first pattern lacks a leading
  // blank.
  for (const std::string& extension : Extensions(files)) patterns += (patterns.empty() ? "*" : " *") + extension;
  return patterns;
}

const Mode* ChooseMode(const CLI::App& app, const std::vector<Spelling>& spellings, std::string& problem) {
  // `mode_options` holds each mode flag once, in table order, and `given` holds those on the
  // command line in that same order, so messages list them in table order rather than as typed.
  std::vector<std::string> mode_options, given;
  for (const Mode& mode : Modes()) {
    for (const std::string& flag : mode.chosen_by) {
      if (Has(mode_options, flag)) continue;
      mode_options.push_back(flag);
      // CLI11's get_option throws when no such option exists, so every flag a row names must be
      // added in AddOptions.
      if (app.get_option(flag)->count() > 0) given.push_back(flag);
    }
  }
  const Mode* chosen = nullptr;
  for (const Mode& mode : Modes()) {
    // An exact match: `given` has no duplicates, so an equal count with every flag in the row
    // means the same set. With no mode flag given, the reading-fields row (empty) matches.
    if (mode.chosen_by.size() == given.size() &&
        std::all_of(given.begin(), given.end(), [&](const std::string& flag) { return Has(mode.chosen_by, flag); })) {
      chosen = &mode;
    }
  }
  if (chosen == nullptr) {
    // The first row holding every given flag names the flags still missing: --in-place alone finds
    // "--listing --in-place", missing --listing.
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
    // The mode most of them choose, when one does: the others are the ones that do not belong.
    const Mode* nearest = nullptr;
    bool tie = false;
    // The nearest row is the largest whose flags were all given. For --check --listing, the empty
    // reading-fields row is replaced by --listing, then --check ties it, so neither is named and
    // the flags are refused together.
    for (const Mode& mode : Modes()) {
      if (!std::all_of(mode.chosen_by.begin(), mode.chosen_by.end(),
                       [&](const std::string& flag) { return Has(given, flag); })) {
        continue;
      }
      if (nearest == nullptr || mode.chosen_by.size() > nearest->chosen_by.size()) {
        nearest = &mode;
        tie = false;
      } else if (mode.chosen_by.size() == nearest->chosen_by.size()) {
        tie = true;
      }
    }
    if (nearest != nullptr && !tie) {
      std::vector<std::string> extra;
      for (const std::string& flag : given) {
        if (!Has(nearest->chosen_by, flag)) extra.push_back(flag);
      }
      problem = Words(Say::kNotWithMode, {Joined(extra, " "), nearest->name});
      return nullptr;
    }
    problem = Words(Say::kNotTogether, {Joined(given, " and ")});
    return nullptr;
  }
  // Once a mode is chosen, any other non-positional option given that it does not take is refused,
  // naming every mode that does take it.
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    // CLI11's get_name gives the long name when an option has one, which is the form `takes`
    // holds.
    if (option->count() == 0 || option->get_positional() || Has(mode_options, name) || Has(chosen->takes, name)) {
      continue;
    }
    std::vector<std::string> owners;
    for (const Mode& mode : Modes()) {
      if (Has(mode.takes, name)) owners.push_back(mode.name);
    }
    problem = Words(Say::kNotForMode, {Typed(spellings, option), Joined(owners, " or "), chosen->name});
    return nullptr;
  }
  return chosen;
}

// --json wins when both --json and --csv are given.
Form FormOf(const Options& options) { return options.json ? Form::kJson : options.csv ? Form::kCsv : Form::kText; }

size_t EachInput(Context& context, const std::function<void(Input&)>& visit) {
  const auto note = [&](const files::WalkNote& walk_note) {
    Complain(context.io.err, Words(walk_note));
    context.failed = context.failed || walk_note.fails();
    // A failing note adds one unread folder, since fails() converts to 0 or 1.
    context.unread_folders += walk_note.fails();
  };
  // Memory running out ends one file's work, or the walk, never the run
  // without its message and summary; the inputs found are counted as they
  // come, so a walk cut short still counts them.
  size_t found = 0;
  try {
    files::ForEachInput(context.options.files, context.walk, note, [&](Input& input) {
      // Counted before the output check, so an input reached after output failed still counts as
      // found.
      ++found;
      if (context.watch.failed()) return false;
      try {
        visit(input);
      } catch (const std::bad_alloc&) {
        Complain(context.io.err, input.name, Words(Say::kNoMemory));
        context.failed = true;
      }
      // Flushing after each input lets a closed pipe show in watch.failed() before the next input
      // is opened.
      context.out.flush();
      return !context.watch.failed();
    });
  } catch (const std::bad_alloc&) {
    Complain(context.io.err, Words(Say::kNoMemoryToWalk));
    context.failed = true;
  }
  return found;
}

size_t EachInputOnWorkers(Context& context, const Work& work) {
  // The place is dropped for work that does not need it.
  return EachInputOnWorkers(context, [&work](Input& input, size_t, std::ostream& err) { return work(input, err); });
}

size_t EachInputOnWorkers(Context& context, const PlacedWork& work) {
  const auto failed = [&](const Input& input, std::exception_ptr error) {
    try {
      // Only running out of memory is reported here; any other exception leaves this handler.
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      Complain(context.io.err, input.name, Words(Say::kNoMemory));
      context.failed = true;
    }
  };
  Workers workers(work, failed, WorkerThreads(), context.io.err);
  // What each input printed is handed on as it is shown; a closed pipe
  // drops the work not begun.
  const auto stop = [&] {
    context.out.flush();
    return context.watch.failed();
  };
  size_t found = 0;
  try {
    files::ForEachInput(
        context.options.files, context.walk,
        [&](const files::WalkNote& walk_note) {
          // The note is copied into a shown step, so it is printed on this thread in its turn
          // among the inputs' output.
          workers.AddShown([&context, walk_note] {
            Complain(context.io.err, Words(walk_note));
            context.failed = context.failed || walk_note.fails();
            context.unread_folders += walk_note.fails();
          });
        },
        [&](Input& input) {
          ++found;
          if (context.watch.failed()) return false;
          workers.Add(std::move(input));
          workers.ShowDone(kInputsAhead, stop);
          return !context.watch.failed();
        });
  } catch (const std::bad_alloc&) {
    // Work already handed on is shown before the memory message, as on the normal way out.
    workers.ShowDone(0, stop);
    Complain(context.io.err, Words(Say::kNoMemoryToWalk));
    context.failed = true;
    return found;
  }
  workers.ShowDone(0, stop);
  return found;
}

}  // namespace pemfields::cli
