// A Windows command line as the tool's arguments: split as the C runtime splits it, and wildcards outside
// quotes expanded, since cmd and PowerShell leave them to the program.
#ifndef PEMFIELDS_CLI_COMMAND_LINE_H_
#define PEMFIELDS_CLI_COMMAND_LINE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pemfields::cli {

// One argument as written, and whether a * or ? in it stood outside quotes.
struct CommandLineArgument {
  std::string text;
  bool wildcard = false;
};

// Splits a command line (UTF-8) by the C runtime's rules: blanks separate arguments outside quotes; 2n
// backslashes before a quote are n and the quote opens or closes, 2n+1 are n and a literal quote; "" inside
// quotes is a literal quote; other backslashes are themselves. The program's name, first, ends at the first
// blank unless quoted, and its backslashes are always themselves.
std::vector<CommandLineArgument> SplitCommandLine(std::string_view line);

// The names in a folder that match a pattern, the pattern being a whole argument ("certs\*.pem"): the last
// part of each name only ("a.pem"), never "." or "..".
using MatchNames = std::function<std::vector<std::string>(const std::string& pattern)>;

// The arguments with each one that has a wildcard outside quotes replaced by the names matching it, sorted
// without regard to case, each with the folder part written before it; one that matches nothing stays as
// written, so the tool names it as a file it cannot find. The program's name is never expanded.
std::vector<std::string> ExpandWildcards(const std::vector<CommandLineArgument>& arguments, const MatchNames& match);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_COMMAND_LINE_H_
