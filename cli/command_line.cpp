// Splitting a Windows command line and expanding its wildcards, apart from the system so tests reach it.
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>

namespace pemfields::cli {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                 [&](char x, char y) { return lower(x) < lower(y); });
  const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                    [&](char x, char y) { return lower(x) < lower(y); });
  return less || (!greater && a < b);
}

}  // namespace

std::vector<CommandLineArgument> SplitCommandLine(std::string_view line) {
  std::vector<CommandLineArgument> arguments;
  size_t at = 0;
  // The program's name.
  CommandLineArgument program;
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
        if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          argument.text += '"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
        continue;
      }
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
    if (i > 0 && argument.wildcard) names = match(argument.text);
    if (names.empty()) {
      expanded.push_back(argument.text);
      continue;
    }
    // The folder part as written: up to the last separator, or a drive's colon.
    const size_t cut = argument.text.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? "" : argument.text.substr(0, cut + 1);
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    for (const std::string& name : names) expanded.push_back(folder + name);
  }
  return expanded;
}

}  // namespace pemfields::cli
