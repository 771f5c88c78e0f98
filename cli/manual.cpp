// The help's closing text, the man page and the completions: one table each of fields, output forms, exit
// statuses and examples, and the options as the CLI11 app holds them, so no option is described twice.
#include "cli/manual.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "cli/run.h"
#include "dump/fields.h"

namespace pemfields::cli {

namespace {

using dump::kFields;

// --- What the tool says beyond its options -------------------------------------

struct OutputForm {
  const char* name;
  const char* prints;
};

constexpr OutputForm kOutputForms[] = {
    {"text", "the default: the file, then \"  Field: value\" lines, control bytes as \\xNN"},
    {"--json", "an array of objects"},
    {"--csv", "a header row, then a row per file; an error column last"},
};
constexpr char kUnreadable[] = "A file that cannot be read at all shows its reason once, and on standard error.";

struct ExitStatus {
  Status status;
  const char* when;
};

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

constexpr Example kExamples[] = {
    {"pemfields --listing -o site.pem site.crt", "write the listing the plug-in reads right"},
    {"pemfields site.pem", "then read its fields"},
    {"pemfields --listing -o listings/ -r certificates/", "a listing for each certificate file"},
    {"pemfields --csv -f CommonName,To -r listings/", "two fields of every listing, as CSV"},
    {"pemfields --check -r store/", "which listings (*.pem) read wrong, and how"},
    {"pemfields --listing --in-place -r store/", "mend them, each file's blocks kept"},
};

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

// `text` broken at blanks into lines of at most `width` columns, the later ones indented by two.
std::string Wrapped(const std::string& text, size_t width = 100) {
  std::string out, line;
  size_t start = 0;
  while (start < text.size()) {
    const size_t blank = std::min(text.find(' ', start), text.size());
    const std::string word = text.substr(start, blank - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = "  " + word;
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
    start = blank + 1;
  }
  return out + line + "\n";
}

}  // namespace

std::string Footer() {
  std::string text = "Fields (by name or by number; number, name, type):\n";
  for (int32_t i = 0; i < dump::kFieldCount; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "  %2d  %-13s %s\n", i, kFields[i].name, KindName(kFields[i].kind));
    text += row;
  }
  std::string forms;
  for (const OutputForm& form : kOutputForms) {
    forms += std::string(forms.empty() ? "Output forms: " : ", ") + form.name + " (" + form.prints + ")";
  }
  text += "\n" + Wrapped(forms + ". " + kUnreadable);
  std::string statuses;
  for (const ExitStatus& status : kExitStatuses) {
    statuses += (statuses.empty() ? "Exit status: " : ", ") + std::to_string(status.status) + " " + status.when;
  }
  text += "\n" + Wrapped(statuses + ".") + "\nExamples:\n";
  size_t width = 0;
  for (const Example& example : kExamples) width = std::max(width, std::string_view(example.command).size());
  for (const Example& example : kExamples) {
    std::string command = example.command;
    command.resize(width, ' ');
    text += "  " + command + "  " + example.does + "\n";
  }
  return text;
}

const std::vector<std::string>& GeneratedKinds() {
  static const std::vector<std::string> kinds = {"man", "bash", "zsh", "fish"};
  return kinds;
}

namespace {

// --- Options as the app holds them -------------------------------------------------

struct OptionFacts {
  std::vector<std::string> names;  // "-f", "--fields"
  std::string value;               // the value's placeholder ("NAME,..."); empty for a flag
  std::string description;
  bool takes_fields = false;         // its values are field names
  std::vector<std::string> choices;  // the only values it takes, if only some
};

// The options help shows, in its order; the positional last, as `positional`.
std::vector<OptionFacts> Options(const CLI::App& app, OptionFacts& positional) {
  // The option whose values are field names, and the one that takes only the kinds above.
  const CLI::Option* fields = app.get_option_no_throw("--fields");
  const CLI::Option* generate = app.get_option_no_throw("--generate");
  std::vector<OptionFacts> options;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;
    OptionFacts facts;
    for (const std::string& name : option->get_snames()) facts.names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) facts.names.push_back("--" + name);
    // The type name without what validators add to it (":{man,bash,zsh,fish}").
    const std::string type = option->get_type_name();
    facts.value = option->get_type_size_max() > 0 ? type.substr(0, type.find(':')) : "";
    facts.description = option->get_description();
    facts.takes_fields = option == fields;
    if (option == generate) facts.choices = GeneratedKinds();
    if (facts.names.empty()) {
      facts.value = option->get_name();
      positional = facts;
    } else {
      options.push_back(facts);
    }
  }
  return options;
}

std::string Joined(const std::vector<std::string>& words, const char* between) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

std::string FieldList(const char* between) {
  std::string list;
  for (const dump::Field& field : kFields) list += std::string(list.empty() ? "" : between) + field.name;
  return list;
}

// --- Man page --------------------------------------------------------------------

// Text as roff prints it: a backslash as itself, no line taken for a request, and with `minus` every '-' as
// the minus sign that a command line takes (roff's plain '-' is a hyphen).
std::string Roff(std::string_view text, bool minus = false) {
  std::string out = text.substr(0, 1) == "." || text.substr(0, 1) == "'" ? "\\&" : "";
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && minus) {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

void Man(const CLI::App& app, std::ostream& out) {
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
  std::string name_line = PEMFIELDS_DESCRIPTION;
  name_line[0] = static_cast<char>(name_line[0] - 'A' + 'a');
  out << ".TH PEMFIELDS 1 \"\" \"pemfields " PEMFIELDS_VERSION "\" \"User Commands\"\n"
      << ".SH NAME\npemfields \\- " << Roff(name_line) << "\n"
      << ".SH SYNOPSIS\n\\fB" << Roff(kUsageLine, true) << "\\fR\n"
      << ".SH DESCRIPTION\n"
      << Roff(app.get_description()) << "\n.PP\n"
      << "It has four modes: reading fields (the default), \\fB\\-\\-listing\\fR (writing listings from "
         "certificates), \\fB\\-\\-check\\fR (telling which listings read wrong) and \\fB\\-\\-listing "
         "\\-\\-in\\-place\\fR (mending them). A folder gives the files in it that the mode reads: the listings "
         "(*.pem) the plug-in serves, or with \\fB\\-\\-listing\\fR every certificate file.\n"
      << ".SH OPTIONS\n";
  for (const OptionFacts& option : options) {
    out << ".TP\n";
    for (size_t i = 0; i < option.names.size(); ++i)
      out << (i > 0 ? ", " : "") << "\\fB" << Roff(option.names[i], true) << "\\fR";
    if (!option.value.empty()) out << " \\fI" << Roff(option.value) << "\\fR";
    out << "\n" << Roff(option.description) << "\n";
  }
  if (!positional.value.empty()) {
    out << ".TP\n\\fI" << Roff(positional.value, true) << "\\fR\n" << Roff(positional.description) << "\n";
  }
  out << ".SH FIELDS\nBy name (any case) or by number:\n";
  for (int32_t i = 0; i < dump::kFieldCount; ++i) {
    out << ".TP\n\\fB" << i << "\\fR, \\fB" << kFields[i].name << "\\fR\n" << KindName(kFields[i].kind) << "\n";
  }
  out << ".SH OUTPUT\n";
  for (const OutputForm& form : kOutputForms) {
    out << ".TP\n\\fB" << Roff(form.name, true) << "\\fR\n" << Roff(form.prints) << "\n";
  }
  out << ".PP\n" << Roff(kUnreadable) << "\n.SH EXIT STATUS\n";
  for (const ExitStatus& status : kExitStatuses)
    out << ".TP\n\\fB" << status.status << "\\fR\n" << Roff(status.when) << "\n";
  out << ".SH EXAMPLES\n";
  for (const Example& example : kExamples) {
    out << ".TP\n\\fB" << Roff(example.command, true) << "\\fR\n" << Roff(example.does) << "\n";
  }
  out << ".SH FILES\n"
      << ".TP\n\\fI" << Roff(PEMFIELDS_PLUGIN_PATH, true) << "\\fR\n"
      << "the plug-in library, which a file manager on Linux loads\n"
      << ".TP\n\\fI" << Roff(PEMFIELDS_HEADER_PATH, true) << "\\fR\n"
      << "the C header of its five functions\n";
}

// --- Completions -------------------------------------------------------------------

// `text` inside single quotes, for bash, zsh and fish alike ('\'' ends, escapes and reopens).
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void Bash(const CLI::App& app, std::ostream& out) {
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
  std::string all, fields, files;
  std::vector<std::pair<std::string, std::string>> chosen;  // names, choices
  for (const OptionFacts& option : options) {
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
  if (!fields.empty()) {
    // Names in any case, after the last comma of a list.
    out << "    " << fields << ")\n"
        << "      local last=${cur##*,} name\n"
        << "      for name in " << FieldList(" ") << "; do\n"
        << "        [[ ${name,,} == \"${last,,}\"* ]] && COMPREPLY+=(\"${cur%\"$last\"}$name\")\n"
        << "      done\n"
        << "      return ;;\n";
  }
  for (const auto& [names, choices] : chosen) {
    out << "    " << names << ")\n"
        << "      mapfile -t COMPREPLY < <(compgen -W " << Quoted(choices) << " -- \"$cur\")\n"
        << "      return ;;\n";
  }
  if (!files.empty()) {
    out << "    " << files << ")\n"
        << "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        << "      return ;;\n";
  }
  out << "  esac\n"
      << "  if [[ $cur == -?* ]]; then\n"
      << "    mapfile -t COMPREPLY < <(compgen -W " << Quoted(all) << " -- \"$cur\")\n"
      << "  else\n"
      << "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      << "  fi\n"
      << "}\n"
      << "complete -o filenames -F _pemfields pemfields\n";
}

// An option's description in zsh's brackets, where a bracket or a colon would end it.
std::string ZshDescription(std::string_view text) {
  std::string out = "[";
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return Quoted(out + "]");
}

void Zsh(const CLI::App& app, std::ostream& out) {
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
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
      names += (names.empty() ? "" : ",") + name + joined;
    }
    out << "  " << (option.names.size() > 1 ? "{" + names + "}" : names) << ZshDescription(option.description);
    if (option.takes_fields) {
      out << Quoted(":field:_sequence -s , _pemfields_fields");
    } else if (!option.choices.empty()) {
      out << Quoted(":" + option.value + ":(" + Joined(option.choices, " ") + ")");
    } else if (!option.value.empty()) {
      out << Quoted(":" + option.value + ":_files");
    }
    out << " \\\n";
  }
  out << "  " << Quoted("*:" + positional.value + ":_files") << "\n";
}

void Fish(const CLI::App& app, std::ostream& out) {
  OptionFacts positional;
  const std::vector<OptionFacts> options = Options(app, positional);
  out << "# fish completion for pemfields: the options, field names, files. Made by 'pemfields --generate fish'.\n"
      << "function __pemfields_fields\n"
      << "    printf '%s\\n' " << FieldList(" ") << "\n"
      << "end\n";
  for (const OptionFacts& option : options) {
    out << "complete -c pemfields";
    for (const std::string& name : option.names)
      out << (name.size() == 2 ? " -s " : " -l ") << name.substr(name.find_first_not_of('-'));
    if (option.takes_fields) {
      out << " -x -a '(__fish_complete_list , __pemfields_fields)'";
    } else if (!option.choices.empty()) {
      out << " -x -a " << Quoted(Joined(option.choices, " "));
    } else if (!option.value.empty()) {
      out << " -r -F";
    }
    // fish's single quotes take \' and \\ as escapes.
    std::string description;
    for (char c : option.description) description += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    out << " -d '" << description << "'\n";
  }
}

}  // namespace

void Generate(const CLI::App& app, const std::string& kind, std::ostream& out) {
  if (kind == "man") Man(app, out);
  if (kind == "bash") Bash(app, out);
  if (kind == "zsh") Zsh(app, out);
  if (kind == "fish") Fish(app, out);
}

}  // namespace pemfields::cli
