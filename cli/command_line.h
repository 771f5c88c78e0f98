// The command line as written: each option as the user spelled it, and on Windows the arguments split as the C
// runtime splits them, wildcards outside quotes expanded, since cmd and PowerShell leave them to the program.
#ifndef PEMFIELDS_CLI_COMMAND_LINE_H_
#define PEMFIELDS_CLI_COMMAND_LINE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace pemfields::cli {

// An option as the user wrote it: "-f" or "--fields", and what was joined to it ("--json=0" gives "0",
// "--fields=" an empty value, "-fTo" "To"; a flag's "-r=1" gives "1").
struct Spelling {
  const CLI::Option* option;
  bool flag;  // it takes no value
  std::string typed;
  std::optional<std::string> value;
};

// The options of `app` in `arguments` (the program's name left out), in order, up to a "--". Words that are
// no option of the table (unknown ones, values, files) are left to the parser.
std::vector<Spelling> Spellings(const CLI::App& app, const std::vector<std::string>& arguments);

// How the user wrote `option` first, or its first name when it is not among `spellings`.
std::string Typed(const std::vector<Spelling>& spellings, const CLI::Option* option);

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
// by the bytes of their UTF-8 as a folder's walk sorts them, each with the folder part written before it; one that
// matches nothing stays as written, so the tool names it as a file it cannot find. The program's name is never
// expanded.
std::vector<std::string> ExpandWildcards(const std::vector<CommandLineArgument>& arguments, const MatchNames& match);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_COMMAND_LINE_H_
