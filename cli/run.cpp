// Options, inputs, and the one loop of inputs and fields behind every output form.
#include "cli/run.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cli/inputs.h"
#include "cli/report.h"
#include "dump/fields.h"
#ifdef PEMFIELDS_LISTINGS
#include "cli/listing.h"
#endif

namespace pemfields::cli {

namespace {

using dump::kFieldCount;
using dump::kFields;

const char* KindName(dump::Kind kind) {
  switch (kind) {
    case dump::Kind::kNumber:
      return "number";
    case dump::Kind::kDate:
      return "date";
    case dump::Kind::kText:
      break;
  }
  return "text";
}

std::string FieldNames() {
  std::string names;
  for (const dump::Field& field : kFields) names += std::string(names.empty() ? "" : ", ") + field.name;
  return names;
}

std::string Footer() {
  std::string text = "Fields (index, name, type):\n";
  for (int32_t i = 0; i < kFieldCount; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "  %2d  %-13s %s\n", i, kFields[i].name, KindName(kFields[i].kind));
    text += row;
  }
  text +=
      "\nOutput forms: text (the default: the file, then \"  Field: value\" lines, control bytes as \\xNN),\n"
      "  --json (an array of objects), --csv (a header row, then a row per file).\n"
      "\nExit status: 0 every field was read, 1 a field, file or folder could not be read";
#ifdef PEMFIELDS_LISTINGS
  text += " (or a listing written)";
#endif
  text +=
      ",\n  2 bad usage, 3 standard output could not be written.\n"
      "\nExamples:\n"
      "  pemfields --fields CommonName,To -r certificates/\n"
      "  openssl x509 -text -noout -in site.crt | pemfields --json -\n";
#ifdef PEMFIELDS_LISTINGS
  text += "  pemfields --listing -o site.pem site.crt\n";
#endif
  return text;
}

bool SameNameIgnoringCase(const std::string& a, const char* b) {
  const std::string_view other(b);
  return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The catalogue indices of the names asked for, in catalogue order; false
// with a message for an unknown name.
bool SelectFields(const std::vector<std::string>& names, std::vector<int32_t>& indices, std::ostream& err) {
  std::vector<bool> wanted(kFieldCount, names.empty());
  for (const std::string& name : names) {
    int32_t found = -1;
    for (int32_t i = 0; i < kFieldCount; ++i) {
      if (SameNameIgnoringCase(name, kFields[i].name)) found = i;
    }
    if (found < 0) {
      err << "pemfields: unknown field '" << Escaped(name) << "'; the fields are " << FieldNames() << "\n";
      return false;
    }
    wanted[static_cast<size_t>(found)] = true;
  }
  for (int32_t i = 0; i < kFieldCount; ++i) {
    if (wanted[static_cast<size_t>(i)]) indices.push_back(i);
  }
  return true;
}

int Usage(std::ostream& err, const std::string& message) {
  err << "pemfields: " << message << "\nUsage: pemfields [OPTIONS] [FILE|FOLDER|-]...\n"
      << "Run 'pemfields --help' for more.\n";
  return kUsage;
}

}  // namespace

int Run(int argc, const char* const* argv, const Streams& io) {
  CLI::App app{
      "Shows the fields of certificate listings (the text a certificate tool prints ahead of the encoded "
      "block), as the file manager plug-in reads them.",
      "pemfields"};
  bool json = false, csv = false, recursive = false;
  std::vector<std::string> names, files;
  // "/path" is a file name on every system, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", PEMFIELDS_VERSION);
  CLI::Option* json_flag = app.add_flag("--json", json, "Print one JSON array with an object per file");
  app.add_flag("--csv", csv, "Print CSV: a header row, then one row per file")->excludes(json_flag);
  app.add_option("-f,--fields", names, "Show only these fields: a comma-separated list (any case); may be repeated")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->type_name("NAME,...");
  app.add_flag("-r,--recursive", recursive, "Read the PEM files in subfolders of a folder too");
#ifdef PEMFIELDS_LISTINGS
  bool listing = false, force = false;
  std::string output;
  app.add_flag("--listing", listing,
               "Write, for each certificate or request (PEM, bundles or DER), the listing the plug-in reads");
  app.add_option("-o,--output", output, "With --listing: the file to write, or with several, the folder");
  app.add_flag("--force", force, "With --listing: write over files that exist, inputs included");
#endif
  app.add_option("FILE", files,
                 "Listing files, folders of them, or - for standard input (after --, every "
                 "argument is a file)");
  app.footer(Footer());
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    io.out << app.help();
    return kOk;
  } catch (const CLI::CallForVersion&) {
    io.out << "pemfields " << PEMFIELDS_VERSION << "\n";
    return kOk;
  } catch (const CLI::ParseError& e) {
    return Usage(io.err, e.what());
  }

  std::vector<int32_t> indices;
  if (!SelectFields(names, indices, io.err)) return kUsage;
  if (files.empty()) {
    if (io.in_is_terminal) return Usage(io.err, "no FILE given, and standard input is a terminal");
    files.push_back("-");
  }
  std::vector<std::string> problems;
  std::vector<Input> inputs = ExpandInputs(files, recursive, problems);
  bool failed = !problems.empty();
  for (const std::string& problem : problems) io.err << "pemfields: " << Escaped(problem) << "\n";
  bool stdin_read = false;
  for (Input& input : inputs) {
    if (!input.from_stdin) continue;
    if (stdin_read) return Usage(io.err, "standard input (-) named more than once");
    stdin_read = true;
#ifdef PEMFIELDS_LISTINGS
    if (listing) continue;  // read as a stream, block by block
#endif
    input.bytes = ReadAtMost(io.in, dump::Listing::kMaxBytes + 1);
  }

#ifdef PEMFIELDS_LISTINGS
  if (listing) {
    const int status = WriteListings(inputs, io.in, {output, force}, io.out, io.err);
    if (status == kUsage) return kUsage;
    failed = status != kOk || failed;
  } else
#endif
  {
    const auto printer = MakePrinter(json ? Form::kJson : csv ? Form::kCsv : Form::kText, io.out, indices);
    printer->Begin();
    for (const Input& input : inputs) {
      std::vector<FieldResult> results;
      for (const int32_t index : indices) {
        results.push_back(ReadInputField(input, index));
        failed = failed || !results.back().error.empty();
      }
      printer->File(input.name, results);
    }
    printer->End();
  }
  io.out.flush();
  if (!io.out) {
    io.err << "pemfields: cannot write to standard output\n";
    return kOutputError;
  }
  return failed ? kFailed : kOk;
}

}  // namespace pemfields::cli
