// The tool's option table: every option it takes, its help, and the field lists -f names.
#ifndef PEMFIELDS_CLI_OPTION_TABLE_H_
#define PEMFIELDS_CLI_OPTION_TABLE_H_

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pemfields::cli {

// The options as given.
struct Options {
  bool json = false, csv = false, recursive = false;
  std::vector<std::string> lists, files;
  bool listing = false, force = false, check = false, in_place = false;
  std::string output;
  std::string generate;  // man, bash, zsh, fish or powershell: print that instead of running a mode
};

// The option table: every option the tool takes, bound to `options`, with help in lines of at most `help_width`
// columns.
void AddOptions(CLI::App& app, Options& options, size_t help_width);

// The value an option takes, named as help shows it: CLI11's type name without what validators add to it
// (":{man,bash,...}"), which the description tells; empty for a flag.
std::string ValueName(const CLI::Option& option);

// An option given without its value, as CLI11 names it ("--fields: 1
// required ... missing"), told with an example of the value it takes.
std::string NeedsValue(const std::string& parser_words);

// The catalogue indices of the fields the -f lists name, in the order first
// named (all of them, in catalogue order, without -f); false with `problem`
// set for an unknown or empty name.
bool SelectFields(const std::vector<std::string>& lists, std::vector<int32_t>& indices, std::string& problem);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_OPTION_TABLE_H_
