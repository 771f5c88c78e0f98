// The help's closing text, the man page and the completions: one table each of fields, output forms, exit
// statuses and examples, and the options as the CLI11 app holds them, so no option is described twice.
#include "cli/manual.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "check/objects.h"
#include "cli/common.h"
#include "cli/modes.h"
#include "cli/option_table.h"
#include "cli/report.h"
#include "cli/words.h"
#include "dump/fields.h"
#include "dump/layout.h"
#include "dump/listing.h"

namespace pemfields::cli {

namespace {

using dump::kFields;

// --- What the tool says beyond its options -------------------------------------

struct OutputForm {
  const char* name;
  const char* prints;
};

// One table feeds both the help's closing text and the man page's OUTPUT section, so the two name
// the same forms in the same order. Help joins them into one wrapped sentence; the page gives each
// its own .TP entry, with the name's '-' set as minus signs.
constexpr OutputForm kOutputForms[] = {
    {"text", "the default: the file, then \"  Field: value\" lines, control bytes as \\xNN"},
    {"--json", "an object: the format's number, then a record per file (shape: RECORDS in man pemfields)"},
    {"--csv", "a header row naming every column, then a row per file (shape: RECORDS in man pemfields)"},
};
// Footer appends this after the output forms, and ManFields sets it as its own paragraph after
// OUTPUT's entries, so both say it in the same words.
constexpr char kUnreadable[] = "A file that cannot be read at all shows its reason once, and on standard error.";

struct ExitStatus {
  // Printed as a number (std::to_string in help, operator<< in the page), so the constant's
  // integer value is the status the user sees.
  Status status;
  const char* when;
};

// Both help's "Exit status:" sentence and the page's EXIT STATUS section walk this table in order,
// each entry's `when` following its number.
constexpr ExitStatus kExitStatuses[] = {
    {kOk,
     "every field of every file was read (or every listing written, every file checked reads right, every file "
     "mended)"},
    {kFailed,
     "a field, file or folder could not be read, a listing not written, a file checked reads wrong or was left "
     "unmended, or no input was found"},
    {kUsage, "bad usage"},
    {kOutputError, "standard output could not be written (a closed pipe is no failure: it ends the run with 0)"},
};

// Each runs as written in a folder holding site.crt and the folders certificates/ (certificate files) and
// store/ (listings some of which read wrong): the test command does so and checks what the comment says.
struct Example {
  const char* command;
  const char* does;
};

// Footer lists these side by side or stacked, and the page lists them under EXAMPLES. In Footer,
// the longest command and the longest description decide whether every pair fits on one line.
constexpr Example kExamples[] = {
    {"pemfields --listing -o site.pem site.crt", "write the listing the plug-in reads right"},
    {"pemfields site.pem", "then read its fields"},
    {"pemfields --listing -o listings/ -r certificates/", "a listing for each certificate file"},
    {"pemfields --csv -f CommonName,To -r listings/", "two fields of every listing, as CSV"},
    {"pemfields --check -r store/", "which listings (*.pem) read wrong, and how"},
    {"pemfields --listing --in-place -r store/", "mend them, each file's blocks kept"},
};

// Gives the word that help and the page print after a field's name. kText, and any value outside
// the three cases, falls through to "text".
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

// --- Help ----------------------------------------------------------------------

}  // namespace

// Fills lines of at most `width` bytes, with `first` starting the first line and `rest` each later
// one, and ends the last line with a newline. Words split on blanks. A run of blanks between two
// words on one line is kept as written, but dropped where a line breaks, and trailing blanks go. A
// word longer than the width still gets a line of its own. Example: "a bb ccc" at width 5 with
// rest "  " gives "a bb\n  ccc\n".
std::string Wrapped(std::string_view text, size_t width, const std::string& first, const std::string& rest) {
  std::string out, line = first;
  bool empty = true;  // nothing but the line's indent yet
  size_t previous_end = 0;
  // Each pass takes the next word. find_first_not_of returns npos once only blanks remain, and
  // npos is never below the size, so the loop ends there.
  for (size_t at = text.find_first_not_of(' '); at < text.size(); at = text.find_first_not_of(' ', previous_end)) {
    // For the last word find returns npos, so min clamps the end to the text's end.
    const size_t end = std::min(text.find(' ', at), text.size());
    // The blanks before the word as written ("  Field: value"), unless it starts a line.
    const size_t gap = at - previous_end;
    // The indent counts toward the width, because `line` already holds it. The test is skipped
    // while the line has no word, so an over-long word is placed instead of breaking the line
    // again and again.
    if (!empty && line.size() + gap + (end - at) > width) {
      out += line + "\n";
      line = rest;
      empty = true;
    }
    // A line's first word starts at itself, which drops the blanks that led to it. A later word
    // brings along the blanks between it and the word before.
    line.append(text.substr(empty ? at : previous_end, end - (empty ? at : previous_end)));
    empty = false;
    previous_end = end;
  }
  return out + line + "\n";
}

// Picks the width of help's lines: the terminal's columns when standard output is a terminal, else
// a valid COLUMNS value, else 80, then held between 40 and 120. Examples: with no terminal and
// COLUMNS "200" the width is 120; COLUMNS "0", "abc" or "" keeps 80; a 30-column terminal gives
// 40.
size_t HelpWidth(int terminal_columns, const char* columns_variable) {
  constexpr size_t kNarrowest = 40, kWidest = 120, kUnknown = 80;
  size_t width = kUnknown;
  if (terminal_columns > 0) {
    width = static_cast<size_t>(terminal_columns);
  } else if (columns_variable != nullptr) {
    // A count of columns as a shell sets it: digits alone, not absurdly many.
    const std::string_view columns = columns_variable;
    // A limit of five digits keeps the number far inside what stoul reads, so the call cannot
    // throw. The digit test also rejects signs, blanks and suffixes such as "80x".
    if (!columns.empty() && columns.size() <= 5 &&
        std::all_of(columns.begin(), columns.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const size_t number = std::stoul(std::string(columns));
      // Zero leaves the width at the unknown default of 80 instead of clamping it up to 40.
      if (number > 0) width = number;
    }
  }
  return std::clamp(width, kNarrowest, kWidest);
}

// Builds what help shows after its option list: the field table, the output forms, the exit
// statuses and the examples. Each prose part is wrapped to `width`, with later lines indented two
// blanks.
std::string Footer(size_t width) {
  std::string text = Wrapped("Fields (by name or by number; number, name, type):", width, "", "  ");
  // Field rows are not wrapped. Each holds the index right-aligned in two columns and the name
  // padded to 13, so the types line up. snprintf cuts a longer row to 63 bytes.
  for (int32_t i = 0; i < dump::kFieldCount; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "  %2d  %-13s %s\n", i, kFields[i].name, KindName(kFields[i].kind));
    text += row;
  }
  std::string forms;
  for (const OutputForm& form : kOutputForms) {
    // Joins every form into one sentence, "Output forms: " before the first and ", " before each
    // later one, so Wrapped can flow it as one paragraph.
    forms += std::string(forms.empty() ? "Output forms: " : ", ") + form.name + " (" + form.prints + ")";
  }
  text += "\n" + Wrapped(forms + ". " + kUnreadable, width, "", "  ");
  std::string statuses;
  for (const ExitStatus& status : kExitStatuses) {
    // Built the same way as the forms: each entry's number, a blank and its `when`, after "Exit
    // status: " or ", ".
    statuses += (statuses.empty() ? "Exit status: " : ", ") + std::to_string(status.status) + " " + status.when;
  }
  text += "\n" + Wrapped(statuses + ".", width, "", "  ") + "\nExamples:\n";
  // Each command and what it does on one line when all fit, else each command over what it does.
  size_t commands = 0, widest = 0;
  // Measures, in bytes, the longest command and the longest description across all examples. The
  // two maxima may come from different examples.
  for (const Example& example : kExamples) {
    commands = std::max(commands, std::string_view(example.command).size());
    widest = std::max(widest, std::string_view(example.does).size());
  }
  // The row is a two-blank indent, the command column, a two-blank gap, then the description. For
  // example, a longest command of 49 and a longest description of 42 need 95 columns, so the pairs
  // sit side by side at width 120 and stack at 80.
  const bool beside = 2 + commands + 2 + widest <= width;
  for (const Example& example : kExamples) {
    std::string command = example.command;
    if (beside) {
      // Padding every command to the longest one's length makes all descriptions start in one
      // column.
      command.resize(commands, ' ');
      text += "  " + command + "  " + example.does + "\n";
    } else {
      // Stacked form: the command is indented 2 and its description is set under it, indented 6.
      // Each is wrapped on its own, with continuation lines at 6.
      text += Wrapped(command, width, "  ", "      ") + Wrapped(example.does, width, "      ", "      ");
    }
  }
  return text;
}

// The kinds --generate takes, held in one static vector built on first use. Options hands them to
// --generate as its choices, so the completion scripts offer these words, and Generate dispatches
// on the same strings.
const std::vector<std::string>& GeneratedKinds() {
  static const std::vector<std::string> kinds = {"man", "bash", "zsh", "fish", "powershell"};
  return kinds;
}

namespace {

// --- Options as the app holds them -------------------------------------------------

struct OptionFacts {
  std::vector<std::string> names;  // "-f", "--fields"
  std::string value;               // the value's placeholder ("NAME,..."); empty for a flag
  // The option's one-line help text. The zsh, fish and PowerShell scripts show it, while the man
  // page takes its text from kManualOptions instead.
  std::string description;
  bool takes_fields = false;         // its values are field names
  std::vector<std::string> choices;  // the only values it takes, if only some
};

// The options help shows, in its order; the positional last, as `positional`.
std::vector<OptionFacts> Options(const CLI::App& app, OptionFacts& positional) {
  // The option whose values are field names, and the one that takes only the kinds above.
  const CLI::Option* fields = app.get_option_no_throw("--fields");
  // get_option_no_throw gives null when the app has no such option. No listed option then compares
  // equal, so none is marked.
  const CLI::Option* generate = app.get_option_no_throw("--generate");
  std::vector<OptionFacts> options;
  // Walks the options as get_options returns them and keeps that order, so the page and every
  // script list them alike.
  for (const CLI::Option* option : app.get_options()) {
    // CLI11 hides an option whose group is empty from help. Skipping the same options here means
    // the page and the scripts show only what help shows.
    if (option->get_group().empty()) continue;
    OptionFacts facts;
    // CLI11 holds names without their dashes. One dash goes back on each short name and two on
    // each long one, with short names first.
    for (const std::string& name : option->get_snames()) facts.names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) facts.names.push_back("--" + name);
    facts.value = ValueName(*option);
    facts.description = option->get_description();
    facts.takes_fields = option == fields;
    if (option == generate) facts.choices = GeneratedKinds();
    // Only a positional has neither a short nor a long name. Its own name serves as its
    // placeholder, and it goes to `positional` instead of the list.
    if (facts.names.empty()) {
      facts.value = option->get_name();
      positional = facts;
    } else {
      options.push_back(facts);
    }
  }
  return options;
}

// --- Man page --------------------------------------------------------------------

// Text as roff prints it: a backslash as itself, no line taken for a request, and with `minus` every '-' as
// the minus sign that a command line takes (roff's plain '-' is a hyphen). A word with '_' names a member or
// column, typed as it stands: never hyphenated, broken only after a comma.
std::string Roff(std::string_view text, bool minus = false) {
  // A line that starts with '.' or a quote would be read as a roff request; the zero-width \& in
  // front makes it plain text.
  std::string out = text.substr(0, 1) == "." || text.substr(0, 1) == "'" ? "\\&" : "";
  bool name = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // At the start of each word (after a blank, or at the text's start) the whole word is
    // examined. A word holding '_' gets \% in front, which keeps roff from hyphenating it.
    if (at == 0 || text[at - 1] == ' ') {
      const size_t end = std::min(text.find(' ', at), text.size());
      name = text.substr(at, end - at).find('_') != std::string_view::npos;
      if (name) out += "\\%";
    }
    // \e prints a backslash, where a bare backslash would begin a roff escape.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && minus) {
      out += "\\-";
    } else {
      out += c;
    }
    // \: marks a place where roff may break the line without a hyphen. It is added only after a
    // comma inside a '_' word, and not before a blank or at the end. Example: "FIELD_error,x"
    // becomes "\%FIELD_error,\:x".
    if (c == ',' && name && at + 1 < text.size() && text[at + 1] != ' ') out += "\\:";
  }
  return out;
}

// The manual's own words for each option (help's line is a reminder, this is the explanation), by its
// longest name. An option without a row stops the man page from being made, so none can be left out.
struct ManualOption {
  const char* name;
  const char* text;  // roff
};

// These texts are already roff and go into the page as they stand, not through Roff, so their
// escapes (\fB, \-, \%) are written out here. A row matches an option when its name equals any of
// that option's names.
constexpr ManualOption kManualOptions[] = {
    {"--help",
     "Print the options, the fields, the output forms, the exit statuses and examples, then exit. The lines fill "
     "the terminal's width, or when standard output is no terminal the number in \\fB\\%COLUMNS\\fR, else 80 "
     "columns; never fewer than 40 nor more than 120."},
    {"--version", "Print \\fBpemfields\\fR and its version, then exit."},
    {"--json",
     "When reading fields or with \\fB\\-\\-check\\fR: print one JSON object, the shape's format number and "
     "a record per file, written as each file is read (see \\fBRECORDS\\fR). Texts are always valid UTF\\-8: "
     "bytes that are not are read as Latin\\-1."},
    {"--csv",
     "When reading fields or with \\fB\\-\\-check\\fR: print CSV (RFC 4180 quoting, CR LF after each row), a "
     "header row naming every column first (see \\fBRECORDS\\fR). A cell with a control byte is quoted; one "
     "that would start a spreadsheet formula gets a leading \\(aq."},
    {"--fields",
     "Read only these fields, and print them in the order named: names in any case or numbers (see "
     "\\fBFIELDS\\fR), separated by commas, blanks around them allowed. A name given twice is read once. The "
     "option may be repeated; it always takes exactly one argument."},
    {"--listing",
     "Write, for every certificate and certificate request in the inputs (PEM blocks, bundles of them, or "
     "DER), the listing the plug\\-in reads right (see \\fBWRITING LISTINGS\\fR). With \\fB\\-\\-in\\-place\\fR, "
     "mend files instead."},
    {"--output",
     "With \\fB\\-\\-listing\\fR: where the listings go. A name that ends in / (on Windows \\e too) or is a "
     "folder that exists is a folder: a file per listing in it. Any other name is one file, which takes exactly "
     "one listing. Without \\fB\\-o\\fR, listings go to standard output."},
    {"--force",
     "With \\fB\\-\\-listing\\fR: replace files that exist where a listing goes, symbolic links included "
     "(the link itself is replaced, never what it points to). Without it, such a file is left and named. A "
     "file that is one of the inputs, under any name, is never written over, with it or without."},
    {"--check",
     "Tell which files read wrong: compare the fourteen values the plug\\-in reads from each file with those "
     "it reads from the listing written afresh from the file's first certificate block (see \\fBCHECKING AND "
     "MENDING\\fR)."},
    {"--in-place",
     "With \\fB\\-\\-listing\\fR: mend each file that reads wrong, replacing its listing lines and keeping "
     "everything else (see \\fBCHECKING AND MENDING\\fR)."},
    {"--recursive",
     "Read the files in the subfolders of each folder named, too. When mending, a symbolic link to a folder is "
     "never followed."},
    {"--generate",
     "Print this manual page (\\fBman\\fR) or a shell's completion script (\\fBbash\\fR, \\fBzsh\\fR, "
     "\\fBfish\\fR, \\fBpowershell\\fR), made from the tool's own tables."},
};

// Returns the row whose name equals any of the option's names. When no row matches, it throws
// std::logic_error naming the option's last name, which ends making the page instead of printing
// an option without text.
const char* ManualText(const OptionFacts& option) {
  for (const ManualOption& row : kManualOptions) {
    if (std::find(option.names.begin(), option.names.end(), row.name) != option.names.end()) return row.text;
  }
  throw std::logic_error("the manual has no text for " + option.names.back());
}

// What each field means and where in a listing it is read: the one-line serial layout's line first, then the
// two-line layout's, which puts every later line one lower.
std::string FieldSource(int32_t index) {
  namespace l = dump::layout;
  const auto lines = [](int two_line) {
    return "line " + std::to_string(two_line - 1) + " (" + std::to_string(two_line) + ")";
  };
  // A subject field is read after its key on the subject line and runs to the next comma.
  const auto subject = [&](std::string_view key) {
    return "after \\fB" + std::string(key) + "\\fR up to the next comma, " + lines(l::kSubjectLine);
  };
  // The cases follow the field table's indices, because ManFields passes its loop index. A field
  // without a case throws, so the page cannot be made while a field is left unexplained.
  switch (index) {
    case 0:
      return "the certificate's version (1 to 3): the digit at character " + std::to_string(l::kVersionColumn) +
             " of line " + std::to_string(l::kVersionLine);
    case 1:
      return "the serial number: on line " + std::to_string(l::kSerialLine) +
             " what stands between the first ( and ), as 0x and hex digits; in the two\\-line layout the hex "
             "byte pairs of line " +
             std::to_string(l::kSerialBytesLine) + " from character " + std::to_string(l::kSerialBytesColumn) +
             ", joined";
    case 2:
      // Column ranges are inclusive: a start c and width w print as "c to c+w-1", so column 5 with
      // width 3 gives "5 to 7".
      return "the first day of validity, month at characters " + std::to_string(l::kMonthColumn) + " to " +
             std::to_string(l::kMonthColumn + l::kMonthWidth - 1) + ", day " + std::to_string(l::kDayColumn) + " to " +
             std::to_string(l::kDayColumn + l::kDayWidth - 1) + ", year " + std::to_string(l::kYearColumn) + " to " +
             std::to_string(l::kYearColumn + l::kYearWidth - 1) + ", " + lines(l::kFromLine);
    case 3:
      return "the last day of validity, as From, " + lines(l::kToLine);
    case 4:
      return "the validity in days, To minus From (365 for a year, negative when To lies before From), " +
             lines(l::kFromLine) + " and the next";
    case 5:
      return "the subject's country, " + subject(l::kCountryKey);
    case 6:
      return "the subject's state or province, " + subject(l::kStateKey);
    case 7:
      return "the subject's locality, " + subject(l::kLocalityKey);
    case 8:
      return "the subject's organization, " + subject(l::kOrganizationKey);
    case 9:
      return "the subject's organizational unit, " + subject(l::kOUnitKey);
    case 10:
      return "the subject's title, " + subject(l::kTitleKey);
    case 11:
      // The common name ends at the e-mail key when one follows it, not at a comma.
      return "the subject's common name, after \\fB" + std::string(l::kCommonNameKey) + "\\fR up to \\fB" +
             std::string(l::kEmailKey) + "\\fR if there is one, " + lines(l::kSubjectLine);
    case 12:
      return "the subject's e\\-mail address, after \\fB" + std::string(l::kEmailKey) +
             "\\fR to the end of the line, " + lines(l::kSubjectLine);
    case 13:
      return "the public key's algorithm, from character " + std::to_string(l::kAlgorithmColumn) +
             " to the end of the line, " + lines(l::kAlgorithmLine);
    default:
      throw std::logic_error("the manual has no text for field " + std::to_string(index));
  }
}

// The JSON and CSV records: what each member and column holds, and an
// example the printers themselves write, so the page cannot drift from them.
void Records(std::ostream& out) {
  // Pairs of name and meaning, in the order the members appear. "format" pastes in kRecordFormat,
  // so the page shows the current number.
  const std::string members[][2] = {
      {"format", "JSON: the number of this shape (" + std::to_string(kRecordFormat) +
                     "); it changes only when a member or column changes meaning or goes away"},
      {"file", "the name as given, or - for standard input"},
      {"error", "why the file could not be read at all, or null (CSV: empty); each field then fails for it too"},
      {"differs",
       "true when the values read are known to differ from the certificate or request block the file "
       "holds, false when they are known to be its own, null (CSV: empty) when it holds no block"},
      {"fields",
       "JSON: each field asked for, in order, as {\"value\": ..., \"error\": ...}: a number, a date "
       "(YYYY-MM-DD) or a text, or null with the reason in error (null when it reads); CSV: a column for "
       "each field's value, empty when it fails, and one named FIELD_error for its reason"},
      {"--check",
       "JSON: file, state (right, wrong, no_block, failed), differs, error and fields, each differing "
       "field's shown and mended readings as {value, error}, mended being what a mended listing reads; "
       "CSV: file,state,differs,field,shown,shown_error,mended,mended_error,error, a row per differing "
       "field"},
  };
  out << ".SH RECORDS\n"
      << "The JSON and CSV forms have a fixed shape: every field has the same members or cells whether it reads or "
         "fails, numbers are numbers, and no reason stands where a value goes.\n";
  // Each member becomes a .TP entry: the name in bold with its '-' as minus signs, then its
  // meaning as plain roff text.
  for (const auto& member : members) out << ".TP\n\\fB" << Roff(member[0], true) << "\\fR\n" << Roff(member[1]) << "\n";
  // For each form in turn, ExampleRecord writes the example, so it is the printers' own output. It
  // sits inside .nf so roff keeps the lines as printed.
  for (const Form form : {Form::kJson, Form::kCsv}) {
    out << ".PP\n" << (form == Form::kJson ? "JSON" : "CSV (CR LF ends each row)") << ":\n.PP\n.nf\n";
    std::string example = ExampleRecord(form);
    // CSV rows end in CR LF. Removing each CR leaves only the LF to end each line of the page.
    example.erase(std::remove(example.begin(), example.end(), '\r'), example.end());
    // Splits the example at each LF. For the last piece find gives npos, substr takes the rest and
    // `at` jumps to the end, so a trailing LF adds no empty line.
    for (size_t at = 0; at < example.size();) {
      const size_t end = example.find('\n', at);
      out << "\\&" << Roff(example.substr(at, end - at)) << "\n";
      at = end == std::string::npos ? example.size() : end + 1;
    }
    out << ".fi\n";
  }
}

// The page's heading, NAME, SYNOPSIS and DESCRIPTION.
void ManIntroduction(const CLI::App& app, std::ostream& out) {
  // Lowers the first letter by moving it from the 'A'..'Z' range to 'a'..'z'. This requires
  // PEMFIELDS_DESCRIPTION to begin with an ASCII capital, and makes NAME read "pemfields \- ..."
  // in lower case.
  std::string name_line = PEMFIELDS_DESCRIPTION;
  name_line[0] = static_cast<char>(name_line[0] - 'A' + 'a');
  // PEMFIELDS_DATE and PEMFIELDS_VERSION are pasted as adjacent string literals, so they must
  // expand to quoted strings. Further on, a literal plus std::to_string becomes a std::string, and
  // kMaxBytes >> 20 gives whole MiB, dropping any remainder: 8388608 gives 8.
  out << ".TH PEMFIELDS 1 " PEMFIELDS_DATE " \"pemfields " PEMFIELDS_VERSION "\" \"User Commands\"\n"
      << ".SH NAME\npemfields \\- " << Roff(name_line) << "\n"
      << ".SH SYNOPSIS\n"
      << ".B pemfields\n[\\fB\\-\\-json\\fR|\\fB\\-\\-csv\\fR] [\\fB\\-f\\fR \\fINAME,...\\fR] [\\fB\\-r\\fR] "
         "[\\fIFILE\\fR|\\fIFOLDER\\fR|\\fB\\-\\fR]...\n.br\n"
      << ".B pemfields \\-\\-listing\n[\\fB\\-o\\fR \\fIOUT\\fR] [\\fB\\-\\-force\\fR] [\\fB\\-r\\fR] "
         "\\fIFILE\\fR|\\fIFOLDER\\fR|\\fB\\-\\fR...\n.br\n"
      << ".B pemfields \\-\\-check\n[\\fB\\-\\-json\\fR|\\fB\\-\\-csv\\fR] [\\fB\\-r\\fR] "
         "\\fIFILE\\fR|\\fIFOLDER\\fR...\n.br\n"
      << ".B pemfields \\-\\-listing \\-\\-in\\-place\n[\\fB\\-r\\fR] \\fIFILE\\fR|\\fIFOLDER\\fR...\n"
      << ".SH DESCRIPTION\n"
      << Roff(app.get_description()) << "\n.PP\n"
      << "It has four modes: reading fields (the default), \\fB\\-\\-listing\\fR (writing listings from "
         "certificates), \\fB\\-\\-check\\fR (telling which listings read wrong) and \\fB\\-\\-listing "
         "\\-\\-in\\-place\\fR (mending them). An option that does not belong to the mode given is a usage "
         "error that names it.\n.PP\n"
         "A folder gives the files in it that the mode reads, in any case and sorted: the listings ("
      << Roff(Patterns(FolderFiles::kListings))
      << ") the plug\\-in serves, or with \\fB\\-\\-listing\\fR every certificate file ("
      << Roff(Patterns(FolderFiles::kCertificates))
      << "). Only regular files are read: a FIFO or a device is refused before anything opens it. A "
         "folder reached twice, by name or through a symbolic link, is read once, with a note.\n.PP\n"
         "\\fB\\-\\fR reads one listing from standard input, as does no file at all when standard input is not "
         "a terminal. \\fB\\-\\-check\\fR and \\fB\\-\\-in\\-place\\fR take files and folders only.\n.PP\n"
         "Reading fields, each field is read with a fresh request, exactly as the host reads it: a request holds "
         "at most " +
             std::to_string(dump::Listing::kMaxBytes >> 20) + " MiB of a file, and reads no further than line " +
             std::to_string(dump::Listing::kLastLine) +
             ". A file that cannot be read at all is named on standard error with the reason; a field that fails "
             "alone shows its reason in its place. When a file's values are not those of the certificate block "
             "it holds, a line on standard error says so and names the commands that mend it.\n.PP\n"
             "On Windows, where the shell leaves wildcards to the program, \\fBpemfields.exe\\fR expands * and ? "
             "in the last part of a name itself, sorted in any case; a pattern that matches nothing stays as "
             "written, and a * or ? inside double quotes is kept as written.\n";
}

// OPTIONS, from the option table, and the file arguments.
void ManOptions(const CLI::App& app, std::ostream& out) {
  // Options takes the positional out of the list, so it is written last, after every option.
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
  out << ".SH OPTIONS\n";
  for (const OptionFacts& option : options) {
    out << ".TP\n";
    // All names of one option share one .TP tag, separated by ", ", for example \fB\-f\fR,
    // \fB\-\-fields\fR.
    for (size_t i = 0; i < option.names.size(); ++i)
      out << (i > 0 ? ", " : "") << "\\fB" << Roff(option.names[i], true) << "\\fR";
    // A flag has no placeholder, so only an option that takes a value shows one, in italics.
    if (!option.value.empty()) out << " \\fI" << Roff(option.value) << "\\fR";
    // The text comes from kManualOptions, not from the option's help line, and is already roff. A
    // missing row throws here.
    out << "\n" << ManualText(option) << "\n";
  }
  // Written only when Options found a positional. Its placeholder, not a description, gives the
  // entry's tag.
  if (!positional.value.empty()) {
    out << ".TP\n\\fI" << Roff(positional.value, true) << "\\fR\n"
        << "Listings to read, certificates to write listings of, or files to check or mend; a folder gives "
           "its files; \\fB\\-\\fR is standard input. After \\fB\\-\\-\\fR every argument is a file, also "
           "one that starts with \\-.\n";
  }
}

// FIELDS, from the field table, and OUTPUT.
void ManFields(std::ostream& out) {
  // kLayoutLine is the line whose content picks the layout. Its number is pasted in, so the page
  // follows the layout table.
  out << ".SH FIELDS\n"
         "By number or by name (any case), with the type the host is told and where the value is read. Lines "
         "count from 0, characters from 1. The serial number decides the layout: one line when line " +
             std::to_string(dump::layout::kLayoutLine) +
             " holds \\fBSignature Algorithm:\\fR, else two lines, which puts every later line one lower "
             "(given in brackets). A listing whose line 0 holds \\fBRequest\\fR is a certificate request: "
             "From, To and Duration are then empty.\n";
  // One .TP entry per field index: its number, its name and its kind, then where FieldSource says
  // it is read, ended with a period.
  for (int32_t i = 0; i < dump::kFieldCount; ++i) {
    out << ".TP\n\\fB" << i << "\\fR, \\fB" << kFields[i].name << "\\fR (" << KindName(kFields[i].kind) << ")\n"
        << FieldSource(i) << ".\n";
  }
  out << ".SH OUTPUT\n";
  // The same table as help's "Output forms:" sentence, here one entry per form.
  for (const OutputForm& form : kOutputForms) {
    out << ".TP\n\\fB" << Roff(form.name, true) << "\\fR\n" << Roff(form.prints) << "\n";
  }
  out << ".PP\n" << Roff(kUnreadable) << "\n";
}

// WRITING LISTINGS: the --listing mode.
void ManWriting(std::ostream& out) {
  // kLastLine comes from the listing class, so the page states the same last line that the
  // listings fill.
  out << ".SH WRITING LISTINGS\n"
         "\\fB\\-\\-listing\\fR reads each input as a stream, block by block: PEM text, bundles of blocks, or "
         "one DER object (an input whose first byte is 0x30). Each certificate or request becomes a listing "
         "whose lines 0 to " +
             std::to_string(dump::Listing::kLastLine) +
             " hold every value where the plug\\-in reads it, then the subject as the certificate orders it, "
             "then the object's own PEM block, so the file stays a certificate file for every other tool. Keys "
             "and other blocks make no listing; a block that cannot be used is named with its number, and the "
             "others are still written.\n"
             ".TP\nWithout \\fB\\-o\\fR\nEvery listing to standard output, one after another.\n"
             ".TP\n\\fB\\-o\\fR \\fIFOLDER\\fR/\n"
             "A file per listing: \\fISTEM\\fR.pem for an input of one certificate, \\fISTEM\\fR\\-01.pem, "
             "\\fISTEM\\fR\\-02.pem, ... for one of several, with as many digits as the last number needs so "
             "that the names sort in the input's order (six for standard input, whose stem is \\fBstdin\\fR). "
             "A file found in a folder named keeps its place below that folder (\\fB\\-o listings/ \\-r "
             "certificates/\\fR writes certificates/a/server.pem to listings/a/server.pem, making listings/a); "
             "a file named goes straight into \\fIFOLDER\\fR. Two inputs whose listings would meet "
             "(site.crt beside site.der, two named files of one name, or a\\-1.crt beside an a.pem of several "
             "certificates, whose first is a\\-1.pem) are a usage error before anything is "
             "written. The folder is made with the first listing written into it; a symbolic link below it is "
             "never followed.\n"
             ".TP\n\\fB\\-o\\fR \\fIFILE\\fR\n"
             "The one listing; more inputs, or an input with more than one certificate, is a usage error before "
             "anything is written.\n"
             ".PP\n"
             "Every file is whole: a listing goes to a temporary file beside its target and is renamed over it "
             "only when complete, so the target holds its old bytes or the whole new listing, and a failure "
             "leaves no temporary file. Under \\fB\\-o\\fR \\fIFOLDER\\fR/, a full disk (or quota) ends the run at "
             "the listing that did not fit, with one message that counts the files whose listings are not written "
             "(that one and those after it); the status is 1. A file that exists is replaced only with "
             "\\fB\\-\\-force\\fR; a symbolic "
             "link there counts as a file, and \\fB\\-\\-force\\fR replaces the link, not what it points to. An "
             "input is never written over. A device or FIFO named by \\fB\\-o\\fR (\\fI/dev/null\\fR, "
             "\\fINUL\\fR) is written into, never replaced; a socket cannot be opened for writing, so it is named "
             "with the system's reason and nothing is written.\n";
}

// CHECKING AND MENDING: --check and --listing --in-place.
void ManChecking(std::ostream& out) {
  // kFarthestBlockEnd >> 20 gives whole MiB. The rest is fixed text, with its samples in .EX/.EE
  // blocks and \& before lines that would start with a dot.
  out << ".SH CHECKING AND MENDING\n"
         "\\fB\\-\\-check\\fR compares, for each file that holds a certificate or request block, the values the "
         "plug\\-in reads from the file with those it reads from the listing of the file's first block. In "
         "text, a line for each file that reads wrong names each field that differs, with the value shown and "
         "the certificate's; a file with no block has nothing to check against and is named, not counted "
         "wrong; the last line gives the counts:\n"
         ".PP\n.EX\n"
         "store/ca000.pem: reads wrong: Country shows \"\", its certificate \"ES\"; ...\n"
         "144 files checked: 0 read right, 144 read wrong, 0 with nothing to check against, 0 could not be "
         "checked\n"
         ".EE\n.PP\n"
         "\\fB\\-\\-listing \\-\\-in\\-place\\fR mends the files that read wrong. The new file is the listing "
         "lines of the first certificate or request, then the old file's bytes from its first block on, "
         "unchanged. Text before that block goes only when it is a listing of that certificate or request (a "
         "\\fBCertificate:\\fR or \\fBCertificate Request:\\fR line and the lines a certificate tool prints "
         "under it); any other text there, a note after a listing included, is kept, after the new lines. "
         "The new lines end as the file's own lines do, after a byte order mark if it has one. A bundle "
         "exported from a PKCS#12 file:\n"
         ".PP\n.EX\n"
         "Bag Attributes\n"
         "    friendlyName: site\n"
         "subject=CN = www.example.com\n"
         "\\-\\-\\-\\-\\-BEGIN CERTIFICATE\\-\\-\\-\\-\\-\n"
         "\\&...\n"
         ".EE\n.PP\nbecomes\n.PP\n.EX\n"
         "Certificate:\n"
         "    Data:\n"
         "        Version: 3 (0x2)\n"
         "\\&...  (the listing lines)\n"
         "Bag Attributes\n"
         "    friendlyName: site\n"
         "subject=CN = www.example.com\n"
         "\\-\\-\\-\\-\\-BEGIN CERTIFICATE\\-\\-\\-\\-\\-\n"
         "\\&...  (from here on, byte for byte as before)\n"
         ".EE\n.PP\n"
         "Kept: every byte not replaced, the owner and group, the mode, ACLs and extended attributes (on "
         "Windows the attributes, ACL and streams). A file is written only when its bytes change, and whole. "
         "Left as it is, and named (status 1): a file without a block; a damaged block up to its first "
         "certificate or request; DER; a symbolic link; a file with more than one name; a read\\-only file; a "
         "file whose first certificate ends past " +
             std::to_string(check::kFarthestBlockEnd >> 20) +
             " MiB; a file whose owner, mode, ACL or attributes could not "
             "be kept; a file that changed while being mended. The last line counts the files mended, already "
             "right and left.\n"
             ".PP\n"
             "On Linux a program that opens a file for writing while it is mended waits until the mend gives way "
             "and leaves the file as it was, the write kept: the mend looks between its steps and lets go when it "
             "sees the opener. A mend that is stopped (\\fBSIGSTOP\\fR, a debugger) cannot look, and the opener "
             "waits for the kernel's lease break time (\\fI/proc/sys/fs/lease\\-break\\-time\\fR, 45 seconds by "
             "default).\n";
}

// EXIT STATUS, FILES, EXAMPLES and SEE ALSO.
void ManEnd(std::ostream& out) {
  // The numbers come from the same table as help's, printed here with operator<<.
  out << ".SH EXIT STATUS\n";
  for (const ExitStatus& status : kExitStatuses)
    out << ".TP\n\\fB" << status.status << "\\fR\n" << Roff(status.when) << "\n";
  // The paths come from build-time macros and go through Roff with `minus` set, so a '-' in a path
  // prints as the minus sign that can be typed.
  out << ".SH FILES\n"
      << ".TP\n\\fI" << Roff(PEMFIELDS_PLUGIN_PATH, true) << "\\fR\n"
      << "the plug\\-in library, which a file manager on Linux loads\n"
      << ".TP\n\\fI" << Roff(PEMFIELDS_HEADER_PATH, true) << "\\fR\n"
      << "the C header of its five functions\n"
      << ".TP\n\\fI" << Roff(PEMFIELDS_DOC_PATH, true) << "/README.md.gz\\fR\n"
      << "the guide: the plug\\-in in a host, the fields, each choice and its reason\n"
      << ".TP\n\\fI" << Roff(PEMFIELDS_DOC_PATH, true) << "/copyright\\fR\n"
      << "the licences of the tool and of the code of others it holds\n"
      << ".SH EXAMPLES\n";
  // Commands go through Roff with `minus` set, so each '-' is the one a shell takes when the
  // command is copied.
  for (const Example& example : kExamples) {
    out << ".TP\n\\fB" << Roff(example.command, true) << "\\fR\n" << Roff(example.does) << "\n";
  }
  out << ".SH SEE ALSO\n"
      << "\\fBopenssl\\-x509\\fR(1), \\fBopenssl\\-req\\fR(1), \\fBsha256sum\\fR(1)\n";
}

// Writes the sections in the page's order: heading and description, options, fields and output,
// writing listings, checking and mending, records, then exit status, files, examples and see also.
// Each part appends to `out`, so the order of these calls is the order of the page.
void Man(const CLI::App& app, std::ostream& out) {
  ManIntroduction(app, out);
  ManOptions(app, out);
  ManFields(out);
  ManWriting(out);
  ManChecking(out);
  Records(out);
  ManEnd(out);
}

// --- Completions -------------------------------------------------------------------

void Bash(const CLI::App& app, std::ostream& out) {
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
  // `all` holds every name, blank-separated, for completing options. `fields` and `files` hold
  // case patterns such as "-f|--fields" for options whose value is a field list or a file.
  std::string all, fields, files;
  std::vector<std::pair<std::string, std::string>> chosen;  // names, choices
  // Each option lands in exactly one branch: field list, fixed choices, any other value (completed
  // as a file), or nothing for a flag, which appears only in `all`.
  for (const OptionFacts& option : options) {
    // Names joined with "|" form a bash case pattern that matches any of them.
    const std::string names = Joined(option.names, "|");
    all += (all.empty() ? "" : " ") + Joined(option.names, " ");
    if (option.takes_fields) {
      fields += (fields.empty() ? "" : "|") + names;
    } else if (!option.choices.empty()) {
      chosen.emplace_back(names, Joined(option.choices, " "));
    } else if (!option.value.empty()) {
      files += (files.empty() ? "" : "|") + names;
    }
  }
  // In the script's opening lines, a cursor word of "=" is emptied, and when the previous word is
  // "=" the word two back counts as the option. A "--" anywhere before the cursor means only files
  // are offered.
  out << "# bash completion for pemfields: the options, field names after " << fields
      << ", files. Made by 'pemfields --generate bash'.\n"
      << "_pemfields() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i\n"
      << "  COMPREPLY=()\n"
      << "  # --fields=Com arrives as three words: --fields, = and Com.\n"
      << "  if [[ $cur == = ]]; then cur=\n"
      << "  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
      << "  for ((i = 1; i < COMP_CWORD; ++i)); do\n"
      << "    if [[ ${COMP_WORDS[i]} == -- ]]; then mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); return; fi\n"
      << "  done\n"
      << "  case $prev in\n";
  // Emitted only when some option takes field names. ${cur##*,} is the part after the last comma,
  // ${name,,} lowers the case for a case-blind prefix test, and ${cur%"$last"} keeps the list
  // before it. So the word "CommonName,to" is offered "CommonName,To".
  if (!fields.empty()) {
    // Names in any case, after the last comma of a list.
    out << "    " << fields << ")\n"
        << "      local last=${cur##*,} name\n"
        << "      for name in " << FieldList(" ") << "; do\n"
        << "        [[ ${name,,} == \"${last,,}\"* ]] && COMPREPLY+=(\"${cur%\"$last\"}$name\")\n"
        << "      done\n"
        << "      return ;;\n";
  }
  // Each option with fixed choices gets its own case branch; compgen -W matches the typed word
  // against the choice words.
  for (const auto& [names, choices] : chosen) {
    out << "    " << names << ")\n"
        << "      mapfile -t COMPREPLY < <(compgen -W " << SingleQuoted(choices) << " -- \"$cur\")\n"
        << "      return ;;\n";
  }
  // All options that take a file share one branch that offers file names.
  if (!files.empty()) {
    out << "    " << files << ")\n"
        << "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        << "      return ;;\n";
  }
  // Outside those branches, a word of '-' and at least one more character completes as an option,
  // and anything else, a bare '-' included, as a file name. -o filenames makes bash treat the
  // results as file names, adding a slash to folders.
  out << "  esac\n"
      << "  if [[ $cur == -?* ]]; then\n"
      << "    mapfile -t COMPREPLY < <(compgen -W " << SingleQuoted(all) << " -- \"$cur\")\n"
      << "  else\n"
      << "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      << "  fi\n"
      << "}\n"
      << "complete -o filenames -F _pemfields pemfields\n";
}

// An option's description in zsh's brackets, where a bracket or a colon would end it.
std::string ZshDescription(std::string_view text) {
  // A backslash goes before '[', ']', ':' and '\' so each stays literal inside zsh's description
  // brackets. Example: "a: b" becomes "[a\: b]" before SingleQuoted.
  std::string out = "[";
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return SingleQuoted(out + "]");
}

void Zsh(const CLI::App& app, std::ostream& out) {
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
  // -s lets single-letter options be stacked, and -S makes "--" end the options, as zsh's
  // _arguments takes them. compadd's -M match spec lets a lower-case letter match an upper-case
  // one and the reverse.
  out << "#compdef pemfields\n"
      << "# zsh completion for pemfields: the options, field names, files. Made by 'pemfields --generate zsh'.\n"
      << "# Field names in any case, as the tool takes them; _sequence offers them after each comma too.\n"
      << "_pemfields_fields() { compadd -M 'm:{a-zA-Z}={A-Za-z}' \"$@\" - " << FieldList(" ") << "; }\n"
      << "_arguments -s -S \\\n";
  for (const OptionFacts& option : options) {
    std::string names;
    for (const std::string& name : option.names) {
      // -fNAME and --fields=NAME as CLI11 takes them, as well as the value as a word of its own.
      const std::string joined = option.value.empty() ? "" : name.size() == 2 ? "+" : "=";
      // An option with a value and names -f and --fields gives "-f+,--fields="; a flag keeps its
      // bare names.
      names += (names.empty() ? "" : ",") + name + joined;
    }
    // Several names go in braces, so zsh's brace expansion repeats the description and action for
    // each name.
    out << "  " << (option.names.size() > 1 ? "{" + names + "}" : names) << ZshDescription(option.description);
    // The action follows as ":message:action": a comma list of field names through _sequence, the
    // fixed choices in parentheses, or _files for any other value. Flags get no action.
    if (option.takes_fields) {
      out << SingleQuoted(":field:_sequence -s , _pemfields_fields");
    } else if (!option.choices.empty()) {
      out << SingleQuoted(":" + option.value + ":(" + Joined(option.choices, " ") + ")");
    } else if (!option.value.empty()) {
      out << SingleQuoted(":" + option.value + ":_files");
    }
    out << " \\\n";
  }
  out << "  " << SingleQuoted("*:" + positional.value + ":_files") << "\n";
}

void Fish(const CLI::App& app, std::ostream& out) {
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
  // Example of __pemfields_field_words: for the word "-fCommonName,t", `before` is "-fCommonName,"
  // and `typed` is "t", so "-fCommonName,To" is printed along with any other name starting with t
  // in either case.
  out << "# fish completion for pemfields: the options, field names, files. Made by 'pemfields --generate fish'.\n"
      << "function __pemfields_fields\n"
      << "    printf '%s\\n' " << FieldList(" ") << "\n"
      << "end\n"
      // The names that start with what is typed, in any case, each with all of the word before it (--fields=,
      // -f, the names before a comma): fish puts a match that differs in case in place of the whole word, so a
      // bare name would drop the option. After a bare --fields= fish adds the name to the word itself.
      << "function __pemfields_field_words\n"
      << "    set -l word (commandline -ct)\n"
      << "    set -l before (string match -r -- '^(?:--fields=|-f)?(?:.*,)?' $word)\n"
      << "    set -l typed (string sub -s (math (string length -- \"$before\") + 1) -- $word)\n"
      << "    test \"$word\" = --fields=; and set before ''\n"
      << "    for name in (__pemfields_fields)\n"
      << "        string match -qir -- '^'(string escape --style=regex -- \"$typed\") $name; and echo "
         "\"$before$name\"\n"
      << "    end\n"
      << "end\n";
  for (const OptionFacts& option : options) {
    // Two-character names are short (-s) and longer ones long (-l). The dashes are stripped
    // because fish adds its own.
    out << "complete -c pemfields";
    for (const std::string& name : option.names)
      out << (name.size() == 2 ? " -s " : " -l ") << name.substr(name.find_first_not_of('-'));
    if (option.takes_fields) {
      // -x: the option takes a value and no files are offered for it. The candidates come from the
      // function, which runs again at each completion.
      out << " -x -a '(__pemfields_field_words)'";
    } else if (!option.choices.empty()) {
      out << " -x -a " << SingleQuoted(Joined(option.choices, " "));
    } else if (!option.value.empty()) {
      // -r -F: the option takes a value, and file names are offered for it.
      out << " -r -F";
    }
    // fish's single quotes take \' and \\ as escapes.
    std::string description;
    for (char c : option.description) description += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    out << " -d '" << description << "'\n";
  }
}

// `text` inside PowerShell's single quotes, where only a quote needs doubling.
std::string PowerShellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Builds a PowerShell array literal, so "a" and "b" give @('a', 'b') and an empty vector gives
// @().
std::string PowerShellList(const std::vector<std::string>& words) {
  std::string list;
  for (const std::string& word : words) list += (list.empty() ? "" : ", ") + PowerShellQuoted(word);
  return "@(" + list + ")";
}

void PowerShell(const CLI::App& app, std::ostream& out) {
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
  std::vector<std::string> fields, fields_joined, files;
  std::string descriptions, choices;
  // Unlike the other scripts, each name is handled on its own. Every name gets its own description
  // entry and lands, by kind, in the field, choice or file name lists.
  for (const OptionFacts& option : options) {
    for (const std::string& name : option.names) {
      descriptions += "        " + PowerShellQuoted(name) + " = " + PowerShellQuoted(option.description) + "\n";
      if (option.takes_fields) {
        fields.push_back(name);
        // Only long names get a joined form: "--fields" adds "--fields=", while "-f" adds none.
        if (name.size() > 2) fields_joined.push_back(name + "=");
      } else if (!option.choices.empty()) {
        choices += "        " + PowerShellQuoted(name) + " = " + PowerShellList(option.choices) + "\n";
      } else if (!option.value.empty()) {
        files.push_back(name);
      }
    }
  }
  // The field names come straight from kFields, in table order, for the script's $fields array.
  std::vector<std::string> field_names;
  for (const dump::Field& field : kFields) field_names.push_back(field.name);
  // $before keeps the words that end before the cursor, the first being the command itself, so
  // $previous is set only when there is a word past the command. A joined word such as
  // "--fields=CommonName,T" splits into head "--fields=CommonName," and "T" and completes to
  // "--fields=CommonName,To". Choices and options match case exactly; field names match in any
  // case.
  out << "# PowerShell completion for pemfields: the options, field names, files. Made by 'pemfields --generate "
         "powershell'.\n"
      << "# Load it from the profile: pemfields --generate powershell | Out-String | Invoke-Expression\n"
      << "Register-ArgumentCompleter -Native -CommandName pemfields, pemfields.exe -ScriptBlock {\n"
      << "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      << "    $options = [ordered]@{\n"
      << descriptions << "    }\n"
      << "    $choices = @{\n"
      << choices << "    }\n"
      << "    $fieldOptions = " << PowerShellList(fields) << "\n"
      << "    $joinedFieldOptions = " << PowerShellList(fields_joined) << "\n"
      << "    $fileOptions = " << PowerShellList(files) << "\n"
      << "    $fields = " << PowerShellList(field_names) << "\n"
      << "    $before = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |\n"
      << "        ForEach-Object { $_.ToString() })\n"
      << "    $previous = if ($before.Count -gt 1) { $before[-1] } else { '' }\n"
      << "    # Nothing offered: PowerShell offers the files itself.\n"
      << "    if ($before -contains '--' -or $fileOptions -contains $previous) { return }\n"
      << "    $head = ''\n"
      << "    $word = $wordToComplete\n"
      << "    foreach ($joined in $joinedFieldOptions) {\n"
      << "        if ($word.StartsWith($joined, [StringComparison]::Ordinal)) {\n"
      << "            $head = $joined; $word = $word.Substring($joined.Length); $previous = $fieldOptions[0]\n"
      << "        }\n"
      << "    }\n"
      << "    if ($fieldOptions -contains $previous) {\n"
      << "        # Names in any case, after the last comma of a list.\n"
      << "        $comma = $word.LastIndexOf(',')\n"
      << "        $head += $word.Substring(0, $comma + 1)\n"
      << "        $last = $word.Substring($comma + 1)\n"
      << "        $fields | Where-Object { $_.StartsWith($last, [StringComparison]::OrdinalIgnoreCase) } |\n"
      << "            ForEach-Object { [System.Management.Automation.CompletionResult]::new($head + $_, $_, "
         "'ParameterValue', $_) }\n"
      << "        return\n"
      << "    }\n"
      << "    if ($choices.Contains($previous)) {\n"
      << "        $choices[$previous] | Where-Object { $_.StartsWith($word, [StringComparison]::Ordinal) } |\n"
      << "            ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, "
         "'ParameterValue', $_) }\n"
      << "        return\n"
      << "    }\n"
      << "    if ($word.StartsWith('-')) {\n"
      << "        $options.Keys | Where-Object { $_.StartsWith($word, [StringComparison]::Ordinal) } |\n"
      << "            ForEach-Object { [System.Management.Automation.CompletionResult]::new($_, $_, "
         "'ParameterName', $options[$_]) }\n"
      << "    }\n"
      << "}\n";
}

}  // namespace

// Writes the one page or script that `kind` names. Each test is separate, so a kind that is none
// of GeneratedKinds writes nothing.
void Generate(const CLI::App& app, const std::string& kind, std::ostream& out) {
  if (kind == "man") Man(app, out);
  if (kind == "bash") Bash(app, out);
  if (kind == "zsh") Zsh(app, out);
  if (kind == "fish") Fish(app, out);
  if (kind == "powershell") PowerShell(app, out);
}

}  // namespace pemfields::cli
