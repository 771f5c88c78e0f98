// Placing listings: every input read block by block, each listing to standard output, one file or a folder.
#include "cli/listing.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "check/objects.h"
#include "cli/common.h"
#include "cli/words.h"
#include "cli/workers.h"
#include "files/open.h"
#include "files/read.h"
#include "files/write.h"
#include "writer/form.h"

namespace pemfields::cli {

namespace {

namespace fs = std::filesystem;

// Two places meet where the file system would take them for one name: on
// Windows and macOS, names differing only in ASCII case.
std::string PlaceKey(std::string place) {
#if defined(_WIN32) || defined(__APPLE__)
  for (char& c : place) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  return place;
}

// The digits of each number an input of `expected` listings gives its listings, as many as the last number
// needs, so that the names sort in the input's order; six when the count is not known (0), as for standard input.
size_t NumberDigits(int expected) { return expected > 0 ? std::to_string(expected).size() : 6; }

// Whether an input of `listings` listings (-1: not known, as for standard input) numbers one of them `number`
// (the digits after "STEM-").
bool NumberGiven(std::string_view number, int listings) {
  if (listings == 0 || listings == 1 || number.size() != NumberDigits(std::max(listings, 0))) return false;
  const unsigned long given = std::stoul(std::string(number));
  return given >= 1 && (listings < 0 || given <= static_cast<unsigned long>(listings));
}

// The most bytes of one input's listings a worker holds while they are
// counted, in a folder: past it the input is read a second time, so that
// memory never grows with a file of thousands of certificates.
constexpr size_t kHeldBytes = size_t{4} << 20;

// Words for standard error that depend on what the inputs before said: kept
// at their place among one input's words, and said or not in input order.
struct Note {
  enum class Kind {
    kNoOutputFolder,  // said for the first input only
    kNoSubfolder,     // said unless the last folder that could not be made is this one
    kDiskFull,        // ends the run
  } kind;
  size_t at = 0;       // where among the input's words
  std::string folder;  // the folder not made, or the file or folder the disk had no room for
  std::string words;   // the message, or for a full disk the system's reason
};

// What one input's listings said, to be told in input order.
struct Said {
  size_t index = 0;  // the input's place in input order
  std::string words;
  std::vector<Note> notes;
  bool failed = false;
};

// A file a run wrote where nothing stood: what it takes back of the inputs
// after one that met a full disk.
struct Made {
  std::shared_ptr<const files::Folder> folder;
  std::string leaf;
};

// What the inputs of one run share, from whichever worker places an input's listings.
class Run {
 public:
  enum class Mode { kStream, kFile, kFolder };

  Run(const ListingOptions& options, std::vector<files::FileId> inputs)
      : options_(options), inputs_(std::move(inputs)) {
    if (options.output.empty()) {
      mode_ = Mode::kStream;
    } else {
      std::error_code error;
      // "out/" names a folder, and on Windows "out\\" too.
      const char last = options.output.back();
      mode_ = last == '/' || last == static_cast<char>(fs::path::preferred_separator) ||
                      fs::is_directory(fs::u8path(options.output), error)
                  ? Mode::kFolder
                  : Mode::kFile;
    }
  }

  const ListingOptions& options() const { return options_; }
  const std::vector<files::FileId>& inputs() const { return inputs_; }  // never written over
  Mode mode() const { return mode_; }

  // The output folder, made with the first listing that goes into it, so a
  // run that writes nothing makes nothing; null, with the message in
  // `problem`, when it cannot be made (tried once).
  std::shared_ptr<const files::Folder> OutputFolder(std::string& problem) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) {
      tried_ = true;
      std::error_code error;
      const fs::path folder = fs::u8path(options_.output);
      int system_error = 0;
      if (!fs::is_directory(folder, error) && !fs::create_directories(folder, error) &&
          !fs::is_directory(folder, error)) {
        problem_ =
            Words(Say::kCannotMakeFolder, {options_.output, error ? error.message() : Words(Say::kSomethingElseThere)});
      } else if (!(folder_ = files::Folder::Open(options_.output, system_error))) {
        problem_ = Words(Say::kCannotMakeFolder, {options_.output, files::SystemReason(system_error)});
      }
    }
    problem = problem_;
    return folder_;
  }

  // False when another input than the input `index` wrote `path` in this run.
  bool FirstWrite(const std::string& path, size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return written_.emplace(path, index).first->second == index;
  }

  // The input `index` (in input order) met a full disk: those after it
  // write nothing more.
  void DiskFull(size_t index) {
    size_t first = full_at_.load();
    while (index < first && !full_at_.compare_exchange_weak(first, index)) {
    }
  }
  bool Cut(size_t index) const { return index > full_at_.load(); }

  // The files the input `index` made, kept until it is told.
  void Keep(size_t index, std::vector<Made> made) {
    if (made.empty()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    made_[index] = std::move(made);
  }
  void Told(size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    made_.erase(index);
  }
  // Removes the files made by the input `index` and those after it, whose
  // listings are written again one input at a time. Only once no worker is
  // left.
  void TakeBackFrom(size_t index) {
    for (auto it = made_.lower_bound(index); it != made_.end(); ++it) {
      for (const Made& made : it->second) files::RemoveMade(made.folder, made.leaf);
    }
    made_.clear();
    full_at_ = SIZE_MAX;
  }

 private:
  const ListingOptions& options_;
  const std::vector<files::FileId> inputs_;
  Mode mode_;
  std::mutex mutex_;
  bool tried_ = false;
  std::shared_ptr<const files::Folder> folder_;
  std::string problem_;
  std::map<std::string, size_t> written_;  // by the input that wrote it
  std::map<size_t, std::vector<Made>> made_;
  std::atomic<size_t> full_at_{SIZE_MAX};
};

// Where the listings of one input go (of every input, to standard output or
// one file), and what became of them.
class Placer {
 public:
  // The input `index` of `run`; `err` takes its words.
  Placer(Run& run, size_t index, std::ostream& out, std::ostream& err)
      : run_(run), index_(index), out_(out), err_(err) {}

  bool to_one_file() const { return run_.mode() == Run::Mode::kFile; }
  bool to_folder() const { return run_.mode() == Run::Mode::kFolder; }

  // A new input begins, which holds about `expected` listings (0: not known).
  void Begin(const Input& input, int expected) {
    input_ = &input;
    count_ = 0;
    digits_ = NumberDigits(expected);
  }

  // One listing of the current input. False when the run must stop: -o
  // names one file and a second listing came, standard output failed, or
  // the disk is full.
  bool Add(std::string listing) {
    ++count_;
    switch (run_.mode()) {
      case Run::Mode::kStream:
        // Handed on at once, so a closed pipe ends the run at this listing.
        return static_cast<bool>(out_ << listing << std::flush);
      case Run::Mode::kFile:
        if (single_) return false;
        single_ = std::move(listing);
        return true;
      case Run::Mode::kFolder:
        // A listing waits for the next, which tells whether the input holds
        // one (STEM.pem) or several (STEM-1.pem, ...).
        if (pending_) Place(*pending_, count_ - 1, true);
        pending_ = std::move(listing);
        return !disk_full();
    }
    return true;
  }

  // The current input is read.
  void End() {
    if (pending_) Place(*pending_, count_, count_ > 1);
    pending_.reset();
  }

  // The run is over: the one file, if that is where the listing goes.
  void Finish() {
    if (to_one_file() && single_) Write(run_.options().output, *single_);
  }

  bool failed() const { return failed_; }
  // The disk filled at a listing, or at one of an input before: the input ends there.
  bool disk_full() const { return full_; }
  const std::vector<Note>& notes() const { return notes_; }
  std::vector<Made>& made() { return made_; }

 private:
  void Place(const std::string& listing, int number, bool numbered) {
    if (full_) return;
    if (run_.Cut(index_)) {
      full_ = true;
      return;
    }
    const std::string place = ListingPlace(*input_);
    if (!MakeFolders(place)) return;
    std::string digits = std::to_string(number);
    if (digits.size() < digits_) digits.insert(0, digits_ - digits.size(), '0');
    const fs::path name = fs::u8path(place + (numbered ? "-" + digits : "") + ".pem");
    // Into the last folder made, by its name there: nothing above it is looked up again.
    Write((fs::u8path(run_.options().output) / name).u8string(), listing, folders_.back().second,
          name.filename().u8string());
  }

  size_t At() const {
    const auto at = err_.tellp();
    return at < 0 ? 0 : static_cast<size_t>(at);
  }

  // Words said on `err` alone, for a note.
  static std::string Alone(std::string_view words) {
    std::ostringstream said;
    Complain(said, words);
    return said.str();
  }

  void NoteDiskFull(const std::string& where, std::string reason) {
    notes_.push_back({Note::Kind::kDiskFull, At(), where, std::move(reason)});
    full_ = failed_ = true;
    run_.DiskFull(index_);
  }

  // The subfolders a listing at `place` goes into, each made in the one
  // above it, opened, so that no symbolic link below the output folder is
  // followed. The folders of the last place stay open for the input's
  // other listings.
  bool MakeFolders(const std::string& place) {
    if (folders_.empty()) {
      std::string problem;
      auto output = run_.OutputFolder(problem);
      if (!output) {
        notes_.push_back({Note::Kind::kNoOutputFolder, At(), run_.options().output, Alone(problem)});
        failed_ = true;
        return false;
      }
      folders_.emplace_back(std::string(), std::move(output));
    }
    std::vector<std::string> names;
    for (const fs::path& name : fs::u8path(place).parent_path()) names.push_back(name.u8string());
    size_t kept = 0;
    while (kept < names.size() && kept + 1 < folders_.size() && folders_[kept + 1].first == names[kept]) ++kept;
    folders_.resize(kept + 1);
    fs::path shown = fs::u8path(run_.options().output);
    for (size_t i = 0; i < names.size(); ++i) {
      shown /= fs::u8path(names[i]);
      if (i < kept) continue;
      int system_error = 0;
      // Another worker may make it meanwhile: a folder there is opened.
      auto sub = folders_.back().second->MakeChild(names[i], system_error);
      if (!sub && files::NoSpaceLeft(system_error)) {
        NoteDiskFull(shown.u8string(), files::SystemReason(system_error));
        return false;
      }
      if (!sub) {
        // Said once for all the listings that would go there.
        notes_.push_back({Note::Kind::kNoSubfolder, At(), shown.u8string(),
                          Alone(Words(Say::kCannotMakeFolder, {shown.u8string(), files::SystemReason(system_error)}))});
        failed_ = true;
        return false;
      }
      folders_.emplace_back(names[i], std::move(sub));
    }
    return true;
  }

  // Writes the listing to `path`, or when `folder` is given to `leaf` in it
  // (`path` then only names it).
  void Write(const std::string& path, const std::string& listing,
             const std::shared_ptr<const files::Folder>& folder = nullptr, const std::string& leaf = {}) {
    if (!run_.FirstWrite(path, index_)) {
      Complain(err_, Words(Say::kWrittenTwice, {path}));
      failed_ = true;
      return;
    }
    const files::Existing existing = run_.options().force ? files::Existing::kReplace : files::Existing::kRefuse;
    const WriteResult result = folder ? files::WriteWholeIn(folder, leaf, listing, existing, run_.inputs())
                                      : files::WriteWhole(path, listing, existing, run_.inputs());
    if (result.made && folder) made_.push_back({folder, leaf});
    // Into a folder, a full disk ends the run with one message for every
    // listing not written; one file is told as any other failure.
    if (folder && (result.written == files::Written::kSystemError || result.written == files::Written::kNoTemporary) &&
        files::NoSpaceLeft(result.system_error)) {
      NoteDiskFull(path, Words(result));
    } else if (result.written == files::Written::kExists) {
      Complain(err_, Words(Say::kExistsForce, {path}));
      failed_ = true;
    } else if (result.written != files::Written::kDone) {
      Complain(err_, Words(Say::kCannotWrite, {path, Words(result)}));
      failed_ = true;
    }
  }

  Run& run_;
  const size_t index_;
  std::ostream& out_;
  std::ostream& err_;
  const Input* input_ = nullptr;
  int count_ = 0;
  size_t digits_ = 1;
  std::optional<std::string> pending_;
  std::optional<std::string> single_;
  // The output folder and the subfolders below it of the last place written, by name.
  std::vector<std::pair<std::string, std::shared_ptr<const files::Folder>>> folders_;
  std::vector<Note> notes_;
  std::vector<Made> made_;
  bool full_ = false;
  bool failed_ = false;
};

// Says, in input order on the run's own thread, what each input's listings
// said, and the words that depend on the inputs before it.
class Teller {
 public:
  explicit Teller(std::ostream& err) : err_(err) {}

  // Says what one input said; false when it met a full disk on workers,
  // where the inputs after it may have taken the room it needed: nothing
  // is said then, and the run goes on from it one input at a time
  // (OneAtATime), as a run on one thread would have met the disk.
  bool Tell(const Said& said) {
    if (!one_at_a_time_ && std::any_of(said.notes.begin(), said.notes.end(),
                                       [](const Note& note) { return note.kind == Note::Kind::kDiskFull; })) {
      again_from_ = said.index;
      return false;
    }
    size_t at = 0;
    for (const Note& note : said.notes) {
      err_ << std::string_view(said.words).substr(at, note.at - at);
      at = note.at;
      switch (note.kind) {
        case Note::Kind::kNoOutputFolder:
          if (!output_folder_said_) err_ << note.words;
          output_folder_said_ = true;
          break;
        case Note::Kind::kNoSubfolder:
          if (note.folder != unmade_) err_ << note.words;
          unmade_ = note.folder;
          break;
        case Note::Kind::kDiskFull:
          full_ = note;
          full_index_ = said.index;
          failed_ = true;
          return true;
      }
    }
    err_ << std::string_view(said.words).substr(at);
    failed_ = failed_ || said.failed;
    return true;
  }

  // Whether the run stops telling: a full disk met, or to be met again.
  bool stopped() const { return full_ || again_from_; }
  // The input the run goes on from, one at a time, from now on.
  std::optional<size_t> OneAtATime() {
    one_at_a_time_ = true;
    return std::exchange(again_from_, std::nullopt);
  }

  void Fail() { failed_ = true; }
  bool failed() const { return failed_; }
  // The note of the input that met a full disk, and that input's place.
  const std::optional<Note>& full() const { return full_; }
  size_t full_index() const { return full_index_; }

 private:
  std::ostream& err_;
  bool output_folder_said_ = false;
  std::string unmade_;  // the last subfolder that could not be made
  std::optional<Note> full_;
  size_t full_index_ = 0;
  bool one_at_a_time_ = false;
  std::optional<size_t> again_from_;
  bool failed_ = false;
};

// Hands each certificate or request of an input to `listing`, saying on
// `err` each block that cannot be used and what else went wrong (`bad` then
// set); false as soon as `listing` says the run must stop.
bool ReadObjects(const Input& input, std::istream& stream, std::ostream& err, bool& bad,
                 const std::function<bool(const writer::Facts&)>& listing) {
  check::Objects objects(stream);
  check::Object object;
  int listings = 0;
  while (objects.Next(object)) {
    if (!object.facts) {
      Complain(err, input.name, Words(object.problem));
      bad = true;
      continue;
    }
    ++listings;
    if (!listing(*object.facts)) return false;
  }
  if (objects.read_failed()) {
    Complain(err, input.name, Words(Say::kReadError, static_cast<uint64_t>(listings), {std::to_string(listings)}));
    bad = true;
  }
  if (objects.der_trailing() > 0) {
    Complain(err, input.name, Words(Say::kDerTrailing, {std::to_string(objects.der_trailing())}));
    bad = true;
  }
  if (listings == 0 && !bad) {
    Complain(err, input.name, Words(Say::kNoObject));
    bad = true;
  }
  return true;
}

// Writes the listings of one input's objects, each formed as it is read; false when the run must stop.
bool ListInput(const Input& input, std::istream& stream, int expected, Placer& placer, const ListingOptions& options,
               std::ostream& err, bool& failed) {
  placer.Begin(input, expected);
  bool bad = false;
  if (!ReadObjects(input, stream, err, bad,
                   [&](const writer::Facts& facts) { return placer.Add(writer::FormListing(facts)); })) {
    // The caller ends the run, with a usage status for one file.
    if (placer.to_one_file()) Complain(err, Words(Say::kOneFileManyObjects, {options.output}));
    return false;
  }
  failed = failed || bad;
  placer.End();
  return true;
}

// How many listings a file makes: a first pass, in a folder, so that the
// numbers of its listings can all have the same width. The file is read
// again from its start after it, through the same handle.
int CountListings(files::Reader& file) {
  int count = 0;
  {
    check::Objects objects(file);
    check::Object object;
    while (objects.Next(object)) count += object.facts ? 1 : 0;
  }
  file.Rewind();
  return count;
}

// Writes the listings of one input into a folder, where how many it makes
// decides their names: each block decoded once, its listing held with where
// it came among the input's words, then placed once all are counted. An
// input whose listings outgrow kHeldBytes is counted to its end and read
// again through the same handle. False when the run must stop.
bool ListCounted(const Input& input, files::Reader& file, Placer& placer, const ListingOptions& options,
                 std::ostream& err, bool& failed) {
  std::ostringstream words;
  std::vector<std::pair<size_t, std::string>> held;
  size_t bytes = 0;
  int count = 0;
  bool bad = false, over = false;
  ReadObjects(input, file, words, bad, [&](const writer::Facts& facts) {
    ++count;
    if (over) return true;
    std::string listing = writer::FormListing(facts);
    bytes += listing.size();
    if (bytes > kHeldBytes) {
      over = true;
      std::vector<std::pair<size_t, std::string>>().swap(held);
    } else {
      held.emplace_back(static_cast<size_t>(words.tellp()), std::move(listing));
    }
    return true;
  });
  if (over) {
    file.Rewind();
    return ListInput(input, file, count, placer, options, err, failed);
  }
  placer.Begin(input, count);
  const std::string said = words.str();
  size_t at = 0;
  for (auto& [where, listing] : held) {
    err << std::string_view(said).substr(at, where - at);
    at = where;
    if (!placer.Add(std::move(listing))) return false;
  }
  err << std::string_view(said).substr(at);
  failed = failed || bad;
  placer.End();
  return true;
}

// An input whose listings were counted before anything was written, kept open so that it is read through the
// same handle.
struct Counted {
  files::Opened opened;
  int listings = 0;
};

// Writes the listings of one input; false when the run must stop.
bool ListOne(const Input& input, std::istream& in, const Counted* counted, Placer& placer,
             const ListingOptions& options, std::ostream& err, bool& failed) {
  if (input.from_stdin) return ListInput(input, in, 0, placer, options, err, failed);
  // Only regular files: a FIFO or a device would block or never end.
  if (counted) {
    // From its start again: it was counted, and may be written again after a full disk.
    files::Reader file(*counted->opened.file);
    file.Rewind();
    return ListInput(input, file, counted->listings, placer, options, err, failed);
  }
  const files::Opened opened = files::Open(input, files::Links::kFollow);
  if (!opened.ok()) {
    Complain(err, input.name, Words(opened));
    failed = true;
    return true;
  }
  files::Reader file(*opened.file);
  if (placer.to_folder()) return ListCounted(input, file, placer, options, err, failed);
  return ListInput(input, file, 1, placer, options, err, failed);
}

}  // namespace

std::string ListingPlace(const Input& input) {
  if (input.from_stdin) return "stdin";
  const fs::path path = fs::u8path(input.relative.empty() ? input.name : input.relative);
  std::string stem = path.stem().u8string();
  if (stem.empty()) stem = "listing";
  return input.relative.empty() ? stem : (path.parent_path() / fs::u8path(stem)).generic_u8string();
}

int WriteListings(const std::vector<Input>& inputs, std::istream& in, const ListingOptions& options, std::ostream& out,
                  std::ostream& err) {
  // Every input by identity, standard input's file among them.
  std::vector<files::FileId> ids;
  for (const Input& input : inputs) {
    const std::optional<files::FileId> id = input.from_stdin ? files::StandardInputId() : files::IdOf(input.name);
    if (id) ids.push_back(*id);
  }
  Run run(options, std::move(ids));
  if (run.mode() == Run::Mode::kFile && inputs.size() > 1) {
    Complain(err, Words(Say::kOneFileManyInputs, {options.output}));
    return kUsage;
  }
  if (run.mode() != Run::Mode::kFolder) {
    // To standard output or one file, in turn.
    Placer placer(run, 0, out, err);
    bool failed = false;
    for (const Input& input : inputs) {
      if (!ListOne(input, in, nullptr, placer, options, err, failed)) {
        return placer.to_one_file() ? kUsage : kFailed;
      }
    }
    placer.Finish();
    return failed || placer.failed() ? kFailed : kOk;
  }
  // Two inputs whose listings would meet stop the run before anything is
  // written, rather than one being dropped halfway through.
  std::map<std::string, const Input*> places;
  const auto meet = [&](const Input& earlier, const Input& input, const std::string& place) {
    const std::string shown = (fs::u8path(options.output) / fs::u8path(place + ".pem")).u8string();
    Complain(err, Words(Say::kListingsMeet, {earlier.name, input.name, shown}));
    return kUsage;
  };
  for (const Input& input : inputs) {
    const std::string place = ListingPlace(input);
    const auto [earlier, added] = places.emplace(PlaceKey(place), &input);
    if (!added) return meet(*earlier->second, input, place);
  }
  // A numbered listing (STEM-1.pem, ...) meets the one listing of an input
  // named as it is (STEM-1.crt): an input whose numbers could give such a
  // name is counted now.
  std::map<const Input*, Counted> counted;
  for (const Input& input : inputs) {
    const std::string place = ListingPlace(input);
    const size_t dash = place.rfind('-');
    if (dash == std::string::npos || dash + 1 == place.size() ||
        place.find_first_not_of("0123456789", dash + 1) != std::string::npos) {
      continue;
    }
    const auto stem = places.find(PlaceKey(place.substr(0, dash)));
    if (stem == places.end()) continue;
    const Input& numbered = *stem->second;
    int listings = -1;  // standard input cannot be counted first
    if (!numbered.from_stdin) {
      auto found = counted.find(&numbered);
      if (found == counted.end()) {
        files::Opened opened = files::Open(numbered, files::Links::kFollow);
        if (!opened.ok()) continue;  // said in its turn
        files::Reader file(*opened.file);
        const int count = CountListings(file);
        found = counted.emplace(&numbered, Counted{std::move(opened), count}).first;
      }
      listings = found->second.listings;
    }
    if (NumberGiven(std::string_view(place).substr(dash + 1), listings)) return meet(numbered, input, place);
  }
  // Each input's listings are written on a worker, while the words each
  // said are told in input order here. Writing at once is safe: the check
  // above leaves no two inputs a name in common (every name an input
  // writes is its own place, numbered or not, and no place is another's
  // numbered one), so no two workers ever write one file, and a name met
  // twice all the same is refused by Run::FirstWrite under its lock; each
  // file is written whole under a temporary name first, and a folder two
  // inputs share is made by whichever comes first and opened by the other.
  // The workers read `counted` only, each its own input's.
  Teller teller(err);
  std::optional<size_t> from = 0;  // the first input of the workers at work
  const auto work = [&](files::Input&, size_t place, std::ostream&) -> Show {
    const size_t index = *from + place;
    const Input& input = inputs[index];
    const auto found = counted.find(&input);
    std::ostringstream words;
    Placer placer(run, index, out, words);
    bool failed = false;
    ListOne(input, in, found != counted.end() ? &found->second : nullptr, placer, options, words, failed);
    run.Keep(index, std::move(placer.made()));
    return [&teller, &run, index, said = Said{index, words.str(), placer.notes(), failed || placer.failed()}] {
      if (teller.Tell(said)) run.Told(index);
    };
  };
  const auto no_memory = [&](const Input& input, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      Complain(err, input.name, Words(Say::kNoMemory));
      teller.Fail();
    }
  };
  // Standard input is read once: a run that reads it goes one input at a
  // time from the start, never to read it again after a full disk.
  const bool reads_standard_input =
      std::any_of(inputs.begin(), inputs.end(), [](const Input& input) { return input.from_stdin; });
  if (reads_standard_input) teller.OneAtATime();
  for (bool first = true; from; first = false) {
    {
      Workers workers(work, no_memory, first && !reads_standard_input ? WorkerThreads() : 1, err);
      const auto stop = [&] { return teller.stopped(); };
      for (size_t i = *from; i < inputs.size() && !stop(); ++i) {
        workers.Add(inputs[i]);
        workers.ShowDone(kInputsAhead, stop);
      }
      workers.ShowDone(0, stop);
    }
    // No worker is left: after a full disk, the files made by the input
    // that met it and those after it go, and the run writes them again one
    // at a time, to end where one thread ends, with what it leaves.
    from = teller.OneAtATime();
    if (from) run.TakeBackFrom(*from);
  }
  if (const std::optional<Note>& full = teller.full()) {
    // One message says how many inputs' listings, that one's and those
    // after it, are not written.
    const size_t unwritten = inputs.size() - teller.full_index();
    Complain(err, Words(Say::kDiskFull, unwritten, {full->folder, full->words, std::to_string(unwritten)}));
  }
  return teller.failed() ? kFailed : kOk;
}

}  // namespace pemfields::cli
