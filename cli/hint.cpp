// Choosing the command a hint names: from the blocks a file holds and whether mending could replace it.
#include "cli/hint.h"

#include <algorithm>
#include <cctype>

#include "cli/common.h"
#include "dump/pem_format.h"
#include "text/text.h"

namespace pemfields::cli {

Advice Advise(const files::Input& input, const check::Verdict& verdict, bool replaceable) {
  Advice advice;
  using State = check::Verdict::State;
  // No block, or one that does not decode: nothing to write a listing from.
  if (verdict.state == State::kNoBlock || verdict.state == State::kFailed) return advice;
  advice.request = verdict.label.find("REQUEST") != std::string::npos;
  if (input.from_stdin) {
    advice.remedy = Advice::Remedy::kFromStandardInput;
  } else if (verdict.der) {
    advice.remedy = Advice::Remedy::kFromDer;
  } else {
    advice.remedy = replaceable ? Advice::Remedy::kInPlace : Advice::Remedy::kToFolder;
  }
  return advice;
}

bool IsCrlListing(std::string_view bytes) {
  return text::StartsWith(dump::pem::WithoutByteOrderMark(bytes), "Certificate Revocation List");
}

std::string ShellWord(const std::string& name) {
#ifdef _WIN32
  // cmd and PowerShell: a backslash and a drive's colon are plain, a quote cannot be in a name.
  constexpr std::string_view kPlain = "_./,:=+@%-\\";
#else
  constexpr std::string_view kPlain = "_./,:=+@%-";
#endif
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kPlain.find(c) != std::string_view::npos;
  });
  const std::string word = !name.empty() && name[0] == '-' ? "./" + name : name;
  if (plain) return word;
#ifdef _WIN32
  return "\"" + word + "\"";
#else
  const bool control = std::any_of(word.begin(), word.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  // Single quotes keep every byte as it is, "!" from an interactive
  // shell's history too.
  if (!control) return SingleQuoted(word);
  // A control byte cannot be typed inside single quotes: $'...' gives it as
  // three octal digits, which no following digit can extend.
  std::string quoted = "$'";
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      quoted += '\\';
      for (const int shift : {6, 3, 0}) quoted += static_cast<char>('0' + ((byte >> shift) & 7));
    } else {
      if (c == '\\' || c == '\'') quoted += '\\';
      quoted += c;
    }
  }
  return quoted + "'";
#endif
}

}  // namespace pemfields::cli
