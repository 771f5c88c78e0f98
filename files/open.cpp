// What opening does alike on every platform: the folder an input is opened from, and its name there.
#include "files/open.h"

#include "files/open_internal.h"

namespace pemfields::files {

Opened Open(const Input& input, Links links) {
  Opened opened;
  if (input.from_stdin) {
    // Its bytes are the caller's to read, from the stream it was given.
    opened.refused = Refusal::kNotRegular;
    return opened;
  }
  opened.folder = input.folder;
  opened.leaf = input.leaf;
  if (!opened.folder) {
    opened.folder = Folder::OpenHolding(input.name, opened.leaf, opened.system_error);
    if (!opened.folder) return opened;
  }
  internal::OpenFile(input, links, opened);
  return opened;
}

}  // namespace pemfields::files
