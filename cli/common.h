// What every file of the tool shares and that depends on nothing of it: exit statuses and escaping.
#ifndef PEMFIELDS_CLI_COMMON_H_
#define PEMFIELDS_CLI_COMMON_H_

#include <string>
#include <string_view>

namespace pemfields::cli {

// Exit statuses.
enum Status : int {
  kOk = 0,           // every field of every input was read (or every listing written)
  kFailed = 1,       // a field, file or folder could not be read, or a listing not written
  kUsage = 2,        // the arguments are wrong
  kOutputError = 3,  // standard output could not be written
};

// The bytes with those below 0x20 and 0x7F written as \xNN, so that nothing
// read from a file can move a terminal's cursor or forge a line of output.
inline std::string Escaped(std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// `text` inside single quotes, one word for a POSIX shell, bash, zsh and fish
// alike: every byte kept as it is; a quote ends them, is escaped, and starts
// them again ('\'').
inline std::string SingleQuoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_COMMON_H_
