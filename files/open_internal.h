// What the open files of this folder share: the platform's half of opening an input.
#ifndef PEMFIELDS_FILES_OPEN_INTERNAL_H_
#define PEMFIELDS_FILES_OPEN_INTERNAL_H_

#include "files/open.h"

namespace pemfields::files::internal {

// Opens `input` as `opened.leaf` in `opened.folder` (both set), filling in
// the rest of `opened`.
void OpenFile(const Input& input, Links links, Opened& opened);

}  // namespace pemfields::files::internal

#endif  // PEMFIELDS_FILES_OPEN_INTERNAL_H_
