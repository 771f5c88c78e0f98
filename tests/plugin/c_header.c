/* Compiled as C99: the chief header must serve C hosts too. */
#include "plugin/pemfields.h"

int32_t(PEMFIELDS_CALL *const pemfields_get_value)(const char *, int32_t, int32_t, void *, int32_t,
                                                   int32_t) = ContentGetValue;
typedef char pemfields_host_date_is_six_bytes[sizeof(HostDate) == 6 ? 1 : -1];

/* The host knows these numbers, not our names for them: pinned by value. */
#define PEMFIELDS_PIN(name, value) typedef char pemfields_pin_##name[(name) == (value) ? 1 : -1];
PEMFIELDS_PIN(TypeNumber32, 1)
PEMFIELDS_PIN(TypeDate, 4)
PEMFIELDS_PIN(TypeText, 8)
PEMFIELDS_PIN(NoMoreFields, 0)
PEMFIELDS_PIN(NoSuchField, -1)
PEMFIELDS_PIN(FileError, -2)
