// The pemfields tool: the fields of certificate listings as text or JSON.
#ifndef PEMFIELDS_CLI_REPORT_H_
#define PEMFIELDS_CLI_REPORT_H_

#include <ostream>
#include <string>
#include <string_view>

namespace pemfields::cli {

// Runs the tool; returns 0 when every field was read, 1 when any failed, 2 on
// bad usage.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The bytes as valid UTF-8: well-formed sequences are kept, every other byte
// is read as the Latin-1 character of the same number.
std::string ToUtf8(std::string_view bytes);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_REPORT_H_
