/* Compiled as C99: the chief header must serve C hosts too. */
#include "plugin/pemfields.h"

int32_t(PEMFIELDS_CALL *const pemfields_get_value)(const char *, int32_t, int32_t, void *, int32_t,
                                                   int32_t) = ContentGetValue;
typedef char pemfields_host_date_is_six_bytes[sizeof(HostDate) == 6 ? 1 : -1];
