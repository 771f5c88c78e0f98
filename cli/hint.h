// Which command gives a file a listing that reads right: the hint the tool's messages carry, or none.
#ifndef PEMFIELDS_CLI_HINT_H_
#define PEMFIELDS_CLI_HINT_H_

#include <string>
#include <string_view>

#include "check/check.h"
#include "files/open.h"

namespace pemfields::cli {

// The one command that works on the file, chosen from what it holds and
// whether mending could replace it.
struct Advice {
  enum class Remedy {
    kNone,               // no certificate or request in it: nothing to write a listing from
    kInPlace,            // --listing --in-place FILE
    kToFolder,           // mending would leave it (a link, read-only, several names, an unwritable folder)
    kFromDer,            // DER: --listing -o FILE.pem FILE
    kFromStandardInput,  // --listing - with the same input
  } remedy = Remedy::kNone;
  bool request = false;  // its first block is a request, not a certificate
};

// Advice for `input`, checked as `verdict` says, which mending would replace
// when `replaceable`.
Advice Advise(const files::Input& input, const check::Verdict& verdict, bool replaceable);

// Whether the bytes start as a certificate tool's listing of a CRL, whose
// values the plug-in reads as if it were a certificate's.
bool IsCrlListing(std::string_view bytes);

// A file name as one shell word that is no option, as a POSIX shell reads
// it (cmd and PowerShell on Windows): quoted when it holds anything but plain
// characters, "./" ahead of a leading "-".
std::string ShellWord(const std::string& name);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_HINT_H_
