// Placing listings: every input read block by block, each listing to standard output, one file or a folder.
#include "cli/listing.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include "cli/output_file.h"
#include "cli/report.h"
#include "cli/run.h"
#include "writer/decode.h"
#include "writer/form.h"
#include "writer/pem.h"

namespace pemfields::cli {

namespace {

namespace fs = std::filesystem;

// The input's name without folder and extension: "site" for "certs/site.crt".
std::string Stem(const Input& input) {
  if (input.from_stdin) return "stdin";
  const std::string stem = fs::u8path(input.name).stem().u8string();
  return stem.empty() ? "listing" : stem;
}

// Where the listings of one run go, and what became of them.
class Placer {
 public:
  Placer(const ListingOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err) {
    if (options.output.empty()) {
      mode_ = Mode::kStream;
    } else {
      std::error_code error;
      mode_ = options.output.back() == '/' || fs::is_directory(fs::u8path(options.output), error) ? Mode::kFolder
                                                                                                  : Mode::kFile;
    }
  }

  bool to_one_file() const { return mode_ == Mode::kFile; }

  // A new input begins.
  void Begin(const Input& input) {
    input_ = &input;
    count_ = 0;
  }

  // One listing of the current input. False when the run must stop: -o
  // names one file and a second listing came.
  bool Add(std::string listing) {
    ++count_;
    switch (mode_) {
      case Mode::kStream:
        out_ << listing;
        return true;
      case Mode::kFile:
        if (single_) return false;
        single_ = std::move(listing);
        return true;
      case Mode::kFolder:
        // A listing waits for the next, which tells whether the input holds
        // one (STEM.pem) or several (STEM-1.pem, ...).
        if (pending_) Place(*pending_, count_ - 1, true);
        pending_ = std::move(listing);
        return true;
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

 private:
  enum class Mode { kStream, kFile, kFolder };

  void Place(const std::string& listing, int number, bool numbered) {
    if (!MakeFolder()) return;
    const std::string name = Stem(*input_) + (numbered ? "-" + std::to_string(number) : "") + ".pem";
    Write((fs::u8path(options_.output) / fs::u8path(name)).u8string(), listing);
  }

  // The folder is made with the first listing that goes into it, so a run
  // that writes nothing makes nothing.
  bool MakeFolder() {
    if (folder_ready_) return true;
    if (folder_failed_) return false;
    std::error_code error;
    const fs::path folder = fs::u8path(options_.output);
    if (!fs::is_directory(folder, error) && !fs::create_directories(folder, error) &&
        !fs::is_directory(folder, error)) {
      err_ << "pemfields: cannot make folder " << Escaped(options_.output) << ": "
           << (error ? error.message() : "something else stands there") << "\n";
      folder_failed_ = failed_ = true;
      return false;
    }
    folder_ready_ = true;
    return true;
  }

  void Write(const std::string& path, const std::string& listing) {
    if (!written_.insert(path).second) {
      err_ << "pemfields: " << Escaped(path) << ": another listing of this run is written there\n";
      failed_ = true;
      return;
    }
    const std::string problem = WriteWhole(path, listing, options_.force ? Existing::kReplace : Existing::kRefuse);
    if (problem == "exists") {
      err_ << "pemfields: " << Escaped(path) << ": exists; --force replaces it\n";
      failed_ = true;
    } else if (!problem.empty()) {
      err_ << "pemfields: cannot write " << Escaped(path) << ": " << problem << "\n";
      failed_ = true;
    }
  }

  const ListingOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  Mode mode_;
  const Input* input_ = nullptr;
  int count_ = 0;
  std::optional<std::string> pending_;
  std::optional<std::string> single_;
  bool folder_ready_ = false;
  bool folder_failed_ = false;
  bool failed_ = false;
  std::set<std::string> written_;
};

}  // namespace

int WriteListings(const std::vector<Input>& inputs, std::istream& in, const ListingOptions& options, std::ostream& out,
                  std::ostream& err) {
  Placer placer(options, out, err);
  if (placer.to_one_file() && inputs.size() > 1) {
    err << "pemfields: -o " << Escaped(options.output)
        << " names one file, but there are several inputs; name a folder (ending in /) for them\n";
    return kUsage;
  }
  bool failed = false;
  for (const Input& input : inputs) {
    const std::string name = Escaped(input.name);
    std::ifstream file;
    std::istream* stream = &in;
    if (!input.from_stdin) {
      // Only regular files: a FIFO or a device would block or never end.
      std::string problem = OpenFailureReason(input.name);
      if (problem.empty()) {
        file.open(fs::u8path(input.name), std::ios::binary);
        if (!file) problem = "cannot be opened";
      }
      if (!problem.empty()) {
        err << "pemfields: " << name << ": " << problem << "\n";
        failed = true;
        continue;
      }
      stream = &file;
    }
    placer.Begin(input);
    writer::BlockReader reader(*stream);
    writer::Block block;
    std::string problem;
    int listings = 0, bad = 0;
    while (reader.Next(block)) {
      const std::optional<writer::Facts> facts = writer::DecodeBlock(block, problem);
      if (!facts) {
        if (problem.empty()) continue;  // a key or other block: no listing is made of it
        err << "pemfields: " << name;
        if (!reader.is_der()) err << ": block " << block.number << " (" << Escaped(block.label) << ")";
        err << ": " << Escaped(problem) << "\n";
        ++bad;
        continue;
      }
      ++listings;
      if (!placer.Add(writer::FormListing(*facts))) {
        err << "pemfields: -o " << Escaped(options.output)
            << " names one file, but the input holds more than one certificate or request; name a folder "
               "(ending in /) for them\n";
        return kUsage;
      }
    }
    if (stream->bad()) {
      err << "pemfields: " << name << ": a read error after " << listings << " listing(s)\n";
      ++bad;
    }
    if (reader.der_trailing() > 0) {
      err << "pemfields: " << name << ": " << reader.der_trailing() << " bytes after the DER object left out\n";
      ++bad;
    }
    if (listings == 0 && bad == 0) {
      err << "pemfields: " << name << ": no certificate or certificate request in it\n";
      ++bad;
    }
    failed = failed || bad > 0;
    placer.End();
  }
  placer.Finish();
  return failed || placer.failed() ? kFailed : kOk;
}

}  // namespace pemfields::cli
