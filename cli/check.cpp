// Checking a file against its own certificate, and mending it in place.
#include "cli/check.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "cli/output_file.h"
#include "dump/fields.h"
#include "text/errors.h"
#include "writer/decode.h"
#include "writer/form.h"
#include "writer/pem.h"

namespace pemfields::cli {

namespace {

namespace fs = std::filesystem;

struct Shown {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(int32_t number) const { return std::to_string(number); }
  std::string operator()(text::Date date) const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
  }
  std::string operator()(std::string_view text) const { return std::string(text); }
};

// One field with a fresh load, as the host asks for it.
std::string ReadShown(const std::string& path, const std::string* bytes, int32_t index) {
  const dump::Field& field = dump::kFields[index];
  try {
    const dump::Listing listing = bytes != nullptr ? dump::Listing::FromBytes(*bytes, field.last_line)
                                                   : dump::Listing::FromFile(path.c_str(), field.last_line);
    std::string scratch;
    return std::visit(Shown{}, field.read(listing, scratch));
  } catch (const text::Exception& e) {
    return "(fails: " + e.message() + ")";
  }
}

// The facts of the first certificate or request block in `in`; nullopt with
// `problem` empty when there is none.
std::optional<writer::Facts> FirstObject(std::istream& in, std::string& problem) {
  writer::BlockReader reader(in);
  writer::Block block;
  while (reader.Next(block)) {
    std::optional<writer::Facts> facts = writer::DecodeBlock(block, problem);
    if (facts) return facts;
    if (!problem.empty()) {
      if (!reader.is_der()) problem = "block " + std::to_string(block.number) + ": " + problem;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

}  // namespace

Check CheckFile(const std::string& path) {
  Check check;
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) {
    check.failure = "cannot be opened";
    return check;
  }
  std::string problem;
  const std::optional<writer::Facts> facts = FirstObject(in, problem);
  if (!facts) {
    check.state = problem.empty() ? Check::State::kNoBlock : Check::State::kFailed;
    check.failure = problem;
    return check;
  }
  const std::string listing = writer::FormListing(*facts);
  for (int32_t index = 0; index < dump::kFieldCount; ++index) {
    std::string shown = ReadShown(path, nullptr, index);
    std::string certificate = ReadShown(path, &listing, index);
    if (shown != certificate) check.differences.push_back({index, std::move(shown), std::move(certificate)});
  }
  check.state = check.differences.empty() ? Check::State::kRight : Check::State::kWrong;
  return check;
}

Mend MendFile(const std::string& path) {
  Mend mend;
  const auto left = [&](std::string reason) {
    mend.state = Mend::State::kLeft;
    mend.reason = std::move(reason);
    return mend;
  };
#ifndef _WIN32
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return left("a symbolic link; mend the file it leads to");
  }
#else
  std::error_code error;
  if (fs::is_symlink(fs::u8path(path), error)) return left("a symbolic link; mend the file it leads to");
#endif
  const std::optional<std::string> bytes = ReadWhole(path);
  if (!bytes) {
    mend.reason = "cannot be read";
    return mend;
  }
  std::istringstream in(*bytes);
  writer::BlockReader reader(in);
  writer::Block block;
  std::optional<writer::Facts> facts;
  std::string blocks, problem;
  while (reader.Next(block)) {
    if (reader.is_der()) return left("DER, which other tools read as it is");
    if (!block.problem.empty()) {
      return left("block " + std::to_string(block.number) + ": " + block.problem + "; nothing is changed");
    }
    if (!facts) {
      facts = writer::DecodeBlock(block, problem);
      if (!problem.empty()) {
        return left("block " + std::to_string(block.number) + ": " + problem + "; nothing is changed");
      }
    }
    blocks += block.raw;
    if (!blocks.empty() && blocks.back() != '\n' && blocks.back() != '\r') blocks += '\n';
  }
  if (!facts) return left("no certificate or certificate request in it");
  const std::string mended = writer::FormLines(*facts) + blocks;
  if (mended == *bytes) {
    mend.state = Mend::State::kAlreadyRight;
    return mend;
  }
  mend.reason = WriteWhole(path, mended, Existing::kReplace);
  mend.state = mend.reason.empty() ? Mend::State::kMended : Mend::State::kFailed;
  return mend;
}

}  // namespace pemfields::cli
