// What the tool says about itself beyond each option's line: the help's closing text, the man page and the
// shell completions, all formed from the option table and the field table.
#ifndef PEMFIELDS_CLI_MANUAL_H_
#define PEMFIELDS_CLI_MANUAL_H_

#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace pemfields::cli {

// The one usage line: help, the man page's synopsis and every usage error print it.
inline constexpr char kUsageLine[] = "pemfields [OPTIONS] [FILE|FOLDER|-]...";

// The help text after the options: the fields, the output forms, the exit statuses and the examples.
std::string Footer();

// What --generate writes: "man", "bash", "zsh", "fish" or "powershell".
const std::vector<std::string>& GeneratedKinds();

// Writes the man page (roff) or a shell's completion script for `app`, whose options it walks; `kind` is one of
// GeneratedKinds(). Options help hides (those in no group) are left out.
void Generate(const CLI::App& app, const std::string& kind, std::ostream& out);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_MANUAL_H_
