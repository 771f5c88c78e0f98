// The constant field catalogue and detect string the host learns.
#ifndef PEMFIELDS_PLUGIN_CATALOGUE_H_
#define PEMFIELDS_PLUGIN_CATALOGUE_H_

#include <cstdint>

#include "plugin/pemfields.h"

namespace pemfields::plugin {

// One row: the field's name, its unit text and its type code.
struct FieldRow {
  const char* name;
  const char* unit;
  int32_t type;
};

// The index is the host's only key for a field: the order is the interface.
inline constexpr FieldRow kCatalogue[] = {
    {"Version", "", TypeNumber32}, {"SerialNumber", "", TypeText}, {"From", "", TypeDate},
    {"To", "", TypeDate},          {"Duration", "", TypeNumber32}, {"Country", "", TypeText},
    {"State", "", TypeText},       {"Locality", "", TypeText},     {"Organization", "", TypeText},
    {"OUnit", "", TypeText},       {"Title", "", TypeText},        {"CommonName", "", TypeText},
    {"Email", "", TypeText},       {"Algorithm", "", TypeText},
};
inline constexpr int32_t kFieldCount = sizeof kCatalogue / sizeof kCatalogue[0];

// Files with the extension PEM, in the host's detection syntax.
inline constexpr char kDetectString[] = "EXT=\"PEM\"";

}  // namespace pemfields::plugin

#endif  // PEMFIELDS_PLUGIN_CATALOGUE_H_
