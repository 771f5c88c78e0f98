// Reading the options as written, splitting a Windows command line and expanding its wildcards, apart from the
// system so tests reach it.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace pemfields::cli {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Only words beginning with '-' are examined. A long option's name is cut at its first '=', so
// '--json=0' is looked up as '--json' with the value '0'. A name the table lacks is skipped and
// leaves no record.
std::vector<Spelling> Spellings(const CLI::App& app, const std::vector<std::string>& arguments) {
  std::vector<Spelling> spellings;
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (argument[1] == '-') {
      const size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      if (const CLI::Option* option = app.get_option_no_throw(name)) {
        // A flag is an option whose table allows at most zero values. With no '=' the value is
        // nullopt, which tells '--fields' apart from '--fields=' and its empty value.
        spellings.push_back({option, option->get_expected_max() == 0, name,
                             equals == std::string::npos ? std::nullopt : std::optional(argument.substr(equals + 1))});
      }
      continue;
    }
    // Short options run together ("-rf"): a flag's letter may be followed by more, an option's by its value.
    for (size_t at = 1; at < argument.size(); ++at) {
      // Each letter is tried as its own short name; the first letter the table lacks stops the
      // scan of that word.
      const std::string name = {'-', argument[at]};
      const CLI::Option* option = app.get_option_no_throw(name);
      if (option == nullptr) break;
      const bool flag = option->get_expected_max() == 0;
      if (flag && (at + 1 == argument.size() || argument[at + 1] != '=')) {
        spellings.push_back({option, true, name, std::nullopt});
        continue;
      }
      // A flag followed by '=' takes what comes after the '=': '-r=1' gives '1', and '-r=' an
      // empty value. An option with no letters after it gets nullopt, which leaves its value to
      // the parser.
      const size_t value = flag ? at + 2 : at + 1;
      spellings.push_back(
          {option, flag, name, value < argument.size() || flag ? std::optional(argument.substr(value)) : std::nullopt});
      break;
    }
  }
  return spellings;
}

std::string Typed(const std::vector<Spelling>& spellings, const CLI::Option* option) {
  for (const Spelling& spelling : spellings) {
    if (spelling.option == option) return spelling.typed;
  }
  // get_name(false, true) may join several names with commas; only the part before the first comma
  // is used.
  return option->get_name(false, true).substr(0, option->get_name(false, true).find(','));
}

std::vector<CommandLineArgument> SplitCommandLine(std::string_view line) {
  std::vector<CommandLineArgument> arguments;
  size_t at = 0;
  // The program's name.
  CommandLineArgument program;
  // A quoted program name runs to the next quote, with no escapes, or to the line's end when there
  // is none. Text right after the closing quote starts the next argument.
  if (at < line.size() && line[at] == '"') {
    const size_t close = std::min(line.find('"', at + 1), line.size());
    program.text = std::string(line.substr(at + 1, close - at - 1));
    at = std::min(close + 1, line.size());
  } else {
    while (at < line.size() && !Blank(line[at])) program.text += line[at++];
  }
  arguments.push_back(program);
  while (true) {
    while (at < line.size() && Blank(line[at])) ++at;
    if (at >= line.size()) break;
    CommandLineArgument argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !Blank(line[at]))) {
      const char c = line[at];
      // Example: three backslashes before a quote give one backslash and a literal quote,
      // consuming the quote. Four give two backslashes and leave the quote for the next step,
      // which toggles quoting.
      if (c == '\\') {
        size_t backslashes = 0;
        while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
        if (at < line.size() && line[at] == '"') {
          argument.text.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument.text += '"';
            ++at;
          }
        } else {
          argument.text.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, a doubled quote gives one literal quote and keeps quoting on. Any other
        // quote only toggles quoting and is not kept.
        if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          argument.text += '"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
        continue;
      }
      // A '*' or '?' inside quotes stays literal and marks nothing.
      if (!quoted && (c == '*' || c == '?')) argument.wildcard = true;
      argument.text += c;
      ++at;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::vector<std::string> ExpandWildcards(const std::vector<CommandLineArgument>& arguments, const MatchNames& match) {
  std::vector<std::string> expanded;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const CommandLineArgument& argument = arguments[i];
    std::vector<std::string> names;
    // Index 0, the program's name, is never matched. A word with no unquoted wildcard, or with no
    // matches, passes through unchanged.
    if (i > 0 && argument.wildcard) names = match(argument.text);
    if (names.empty()) {
      expanded.push_back(argument.text);
      continue;
    }
    // The folder part as written: up to the last separator, or a drive's colon.
    const size_t cut = argument.text.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? "" : argument.text.substr(0, cut + 1);
    // The bytes of the UTF-8 names, as a folder's walk sorts them: one order for every way a name is given.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) expanded.push_back(folder + name);
  }
  return expanded;
}

}  // namespace pemfields::cli
