// What the tool says about itself beyond each option's line: the help's closing text, the man page and the
// shell completions, all formed from the option table and the field table.
#ifndef PEMFIELDS_CLI_MANUAL_H_
#define PEMFIELDS_CLI_MANUAL_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace pemfields::cli {

// The one usage line: help, the man page's synopsis and every usage error print it.
inline constexpr char kUsageLine[] = "pemfields [OPTIONS] [FILE|FOLDER|-]...";

// The columns help fills: the terminal's (`terminal_columns`, 0 when standard output is none), else the COLUMNS
// variable's when it holds a count, else 80; never fewer than 40 nor more than 120.
size_t HelpWidth(int terminal_columns, const char* columns_variable);

// `text` broken at blanks into lines of at most `width` columns (a word longer than that alone on its line), the
// first starting with `first`, the others with `rest`; each line ends with a line break.
std::string Wrapped(std::string_view text, size_t width, const std::string& first, const std::string& rest);

// The help text after the options, in lines of at most `width` columns: the fields, the output forms, the exit
// statuses and the examples.
std::string Footer(size_t width);

// What --generate writes: "man", "bash", "zsh", "fish" or "powershell".
const std::vector<std::string>& GeneratedKinds();

// Writes the man page (roff) or a shell's completion script for `app`, whose options it walks; `kind` is one of
// GeneratedKinds(). Options help hides (those in no group) are left out.
void Generate(const CLI::App& app, const std::string& kind, std::ostream& out);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_MANUAL_H_
