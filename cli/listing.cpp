// Placing listings: every input read block by block, each listing to standard output, one file or a folder.
#include "cli/listing.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "check/objects.h"
#include "cli/common.h"
#include "cli/words.h"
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

// Where the listings of one run go, and what became of them.
class Placer {
 public:
  Placer(const ListingOptions& options, std::vector<files::FileId> inputs, std::ostream& out, std::ostream& err)
      : options_(options), inputs_(std::move(inputs)), out_(out), err_(err) {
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

  bool to_one_file() const { return mode_ == Mode::kFile; }
  bool to_folder() const { return mode_ == Mode::kFolder; }

  // A new input begins, which holds about `expected` listings (0: not known).
  void Begin(const Input& input, int expected) {
    input_ = &input;
    count_ = 0;
    digits_ = NumberDigits(expected);
  }

  // One listing of the current input. False when the run must stop: -o
  // names one file and a second listing came, or standard output failed.
  bool Add(std::string listing) {
    ++count_;
    switch (mode_) {
      case Mode::kStream:
        // Handed on at once, so a closed pipe ends the run at this listing.
        return static_cast<bool>(out_ << listing << std::flush);
      case Mode::kFile:
        if (single_) return false;
        single_ = std::move(listing);
        return true;
      case Mode::kFolder:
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
    if (mode_ == Mode::kFile && single_) Write(options_.output, *single_);
  }

  bool failed() const { return failed_; }

  // The disk filled at a listing: the run ends there, said once.
  bool disk_full() const { return !full_.empty(); }

  // Says where the disk filled, and how many inputs' listings, those of the
  // one being read and of the `after` not read yet, are not written.
  void SayDiskFull(size_t after) const {
    Complain(err_, Words(Say::kDiskFull, after + 1, {full_, full_reason_, std::to_string(after + 1)}));
  }

 private:
  enum class Mode { kStream, kFile, kFolder };

  void Place(const std::string& listing, int number, bool numbered) {
    if (disk_full()) return;
    const std::string place = ListingPlace(*input_);
    if (!MakeFolders(place)) return;
    std::string digits = std::to_string(number);
    if (digits.size() < digits_) digits.insert(0, digits_ - digits.size(), '0');
    const fs::path name = fs::u8path(place + (numbered ? "-" + digits : "") + ".pem");
    // Into the last folder made, by its name there: nothing above it is looked up again.
    Write((fs::u8path(options_.output) / name).u8string(), listing, folders_.back().second, name.filename().u8string());
  }

  // The folder is made with the first listing that goes into it, so a run
  // that writes nothing makes nothing.
  bool MakeFolder() {
    if (!folders_.empty()) return true;
    if (folder_failed_) return false;
    std::error_code error;
    const fs::path folder = fs::u8path(options_.output);
    if (!fs::is_directory(folder, error) && !fs::create_directories(folder, error) &&
        !fs::is_directory(folder, error)) {
      Complain(err_, Words(Say::kCannotMakeFolder,
                           {options_.output, error ? error.message() : Words(Say::kSomethingElseThere)}));
      folder_failed_ = failed_ = true;
      return false;
    }
    int system_error = 0;
    auto opened = files::Folder::Open(options_.output, system_error);
    if (!opened) {
      Complain(err_, Words(Say::kCannotMakeFolder, {options_.output, files::SystemReason(system_error)}));
      folder_failed_ = failed_ = true;
      return false;
    }
    folders_.emplace_back(std::string(), std::move(opened));
    return true;
  }

  // The subfolders a listing at `place` goes into, each made in the one
  // above it, opened, so that no symbolic link below the output folder is
  // followed. The folders of the last place stay open: the inputs of one
  // folder come together.
  bool MakeFolders(const std::string& place) {
    if (!MakeFolder()) return false;
    std::vector<std::string> names;
    for (const fs::path& name : fs::u8path(place).parent_path()) names.push_back(name.u8string());
    size_t kept = 0;
    while (kept < names.size() && kept + 1 < folders_.size() && folders_[kept + 1].first == names[kept]) ++kept;
    folders_.resize(kept + 1);
    fs::path shown = fs::u8path(options_.output);
    for (size_t i = 0; i < names.size(); ++i) {
      shown /= fs::u8path(names[i]);
      if (i < kept) continue;
      int system_error = 0;
      auto sub = folders_.back().second->MakeChild(names[i], system_error);
      if (!sub && files::NoSpaceLeft(system_error)) {
        full_ = shown.u8string();
        full_reason_ = files::SystemReason(system_error);
        failed_ = true;
        return false;
      }
      if (!sub) {
        // Said once for all the listings that would go there.
        if (shown.u8string() != unmade_) {
          Complain(err_, Words(Say::kCannotMakeFolder, {shown.u8string(), files::SystemReason(system_error)}));
        }
        unmade_ = shown.u8string();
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
    if (!written_.insert(path).second) {
      Complain(err_, Words(Say::kWrittenTwice, {path}));
      failed_ = true;
      return;
    }
    const files::Existing existing = options_.force ? files::Existing::kReplace : files::Existing::kRefuse;
    const WriteResult result = folder ? files::WriteWholeIn(folder, leaf, listing, existing, inputs_)
                                      : files::WriteWhole(path, listing, existing, inputs_);
    if ((result.written == files::Written::kSystemError || result.written == files::Written::kNoTemporary) &&
        files::NoSpaceLeft(result.system_error)) {
      full_ = path;
      full_reason_ = Words(result);
      failed_ = true;
    } else if (result.written == files::Written::kExists) {
      Complain(err_, Words(Say::kExistsForce, {path}));
      failed_ = true;
    } else if (result.written != files::Written::kDone) {
      Complain(err_, Words(Say::kCannotWrite, {path, Words(result)}));
      failed_ = true;
    }
  }

  const ListingOptions& options_;
  const std::vector<files::FileId> inputs_;  // never written over
  std::ostream& out_;
  std::ostream& err_;
  Mode mode_;
  const Input* input_ = nullptr;
  int count_ = 0;
  size_t digits_ = 1;
  std::optional<std::string> pending_;
  std::optional<std::string> single_;
  // The output folder and the subfolders below it of the last place written, by name.
  std::vector<std::pair<std::string, std::shared_ptr<const files::Folder>>> folders_;
  std::string unmade_;  // the last subfolder that could not be made
  std::string full_;    // the file or folder the disk had no room for
  std::string full_reason_;
  bool folder_failed_ = false;
  bool failed_ = false;
  std::set<std::string> written_;
};

// Writes the listings of one input's objects; false when the run must stop.
bool ListInput(const Input& input, std::istream& stream, int expected, Placer& placer, const ListingOptions& options,
               std::ostream& err, bool& failed) {
  placer.Begin(input, expected);
  check::Objects objects(stream);
  check::Object object;
  int listings = 0, bad = 0;
  while (objects.Next(object)) {
    if (!object.facts) {
      Complain(err, input.name, Words(object.problem));
      ++bad;
      continue;
    }
    ++listings;
    if (!placer.Add(writer::FormListing(*object.facts))) {
      // The caller ends the run, with a usage status for one file.
      if (placer.to_one_file()) Complain(err, Words(Say::kOneFileManyObjects, {options.output}));
      return false;
    }
  }
  if (objects.read_failed()) {
    Complain(err, input.name, Words(Say::kReadError, static_cast<uint64_t>(listings), {std::to_string(listings)}));
    ++bad;
  }
  if (objects.der_trailing() > 0) {
    Complain(err, input.name, Words(Say::kDerTrailing, {std::to_string(objects.der_trailing())}));
    ++bad;
  }
  if (listings == 0 && bad == 0) {
    Complain(err, input.name, Words(Say::kNoObject));
    ++bad;
  }
  failed = failed || bad > 0;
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

// An input whose listings were counted before anything was written, kept open so that it is read through the
// same handle.
struct Counted {
  files::Opened opened;
  int listings = 0;
};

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
  Placer placer(options, std::move(ids), out, err);
  if (placer.to_one_file() && inputs.size() > 1) {
    Complain(err, Words(Say::kOneFileManyInputs, {options.output}));
    return kUsage;
  }
  std::map<const Input*, Counted> counted;
  if (placer.to_folder()) {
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
  }
  bool failed = false;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    // One message for a full disk, rather than one per listing after it.
    const auto stop = [&] {
      placer.SayDiskFull(inputs.size() - i - 1);
      return kFailed;
    };
    if (input.from_stdin) {
      if (!ListInput(input, in, 0, placer, options, err, failed)) {
        return placer.disk_full() ? stop() : placer.to_one_file() ? kUsage : kFailed;
      }
      if (placer.disk_full()) return stop();
      continue;
    }
    // Only regular files: a FIFO or a device would block or never end.
    const auto was_counted = counted.find(&input);
    const files::Opened opened = was_counted != counted.end() ? std::move(was_counted->second.opened)
                                                              : files::Open(input, files::Links::kFollow);
    if (!opened.ok()) {
      Complain(err, input.name, Words(opened));
      failed = true;
      continue;
    }
    files::Reader file(*opened.file);
    const int expected = was_counted != counted.end() ? was_counted->second.listings
                         : placer.to_folder()         ? CountListings(file)
                                                      : 1;
    if (!ListInput(input, file, expected, placer, options, err, failed)) {
      return placer.disk_full() ? stop() : placer.to_one_file() ? kUsage : kFailed;
    }
    if (placer.disk_full()) return stop();
  }
  placer.Finish();
  return failed || placer.failed() ? kFailed : kOk;
}

}  // namespace pemfields::cli
