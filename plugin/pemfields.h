/* pemfields: the host interface of the certificate-listing content plug-in.
   Valid C and C++. Every function may be called from any thread, in any order. */
#ifndef PEMFIELDS_H_
#define PEMFIELDS_H_

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PEMFIELDS_CALL __stdcall
#else
#define PEMFIELDS_CALL
#endif

/* On Windows the module-definition file exports; dllexport would add decorated names. GCC's default
   visibility keeps link-time optimisation from dropping functions only the module-definition file names. */
#if defined(__GNUC__)
#define PEMFIELDS_EXPORT __attribute__((visibility("default")))
#else
#define PEMFIELDS_EXPORT
#endif

#ifdef __cplusplus
#define PEMFIELDS_NOEXCEPT noexcept
extern "C" {
#else
#define PEMFIELDS_NOEXCEPT
#endif

/* Type codes: how to read the value buffer after ContentGetValue. */
enum {
  TypeNumber32 = 1, /* int32_t, least significant byte first */
  TypeDate = 4,     /* HostDate */
  TypeText = 8      /* zero-terminated 8-bit text */
};

/* Result codes besides the type codes. */
enum {
  NoMoreFields = 0, /* ContentGetSupportedField: index outside the catalogue */
  NoSuchField = -1, /* ContentGetValue: index outside the catalogue */
  FileError = -2    /* ContentGetValue: the file or the field could not be read */
};

/* The host's date record: three 16-bit words, no time of day. */
typedef struct HostDate {
  uint16_t year;  /* the calendar year, not offset */
  uint16_t month; /* 1 to 12 */
  uint16_t day;   /* 1 to 31 */
} HostDate;

/* Writes the detect string EXT="PEM" (cut to maxlen - 1 characters). Returns 0. */
PEMFIELDS_EXPORT int32_t PEMFIELDS_CALL ContentGetDetectString(char* dest, int32_t maxlen) PEMFIELDS_NOEXCEPT;

/* Writes field `index`'s name and (empty) unit text, each cut to maxlen - 1
   characters, and returns its type code; NoMoreFields, writing nothing, for
   an index outside 0 to 13. */
PEMFIELDS_EXPORT int32_t PEMFIELDS_CALL ContentGetSupportedField(int32_t index, char* name, char* units,
                                                                 int32_t maxlen) PEMFIELDS_NOEXCEPT;

/* Accepted and ignored. */
PEMFIELDS_EXPORT void PEMFIELDS_CALL ContentSetDefaultParams(void* params) PEMFIELDS_NOEXCEPT;

/* Accepted and ignored: a request under way runs to its end. */
PEMFIELDS_EXPORT void PEMFIELDS_CALL ContentStopGetValue(const char* fileName) PEMFIELDS_NOEXCEPT;

/* Reads field `index` of the listing in `fileName` into `value`. Returns the
   field's type code, with the value written; NoSuchField for an index outside
   0 to 13 (after the file was read); or FileError when the file cannot be
   opened, the field cannot be read or has no value (From, To and Duration of
   a certificate request), or `maxlen` is below the 4 bytes of a number or the
   6 of a date. FileError and NoSuchField write nothing: a type code is never
   returned over an untouched buffer. unitIndex and flags are not read. */
PEMFIELDS_EXPORT int32_t PEMFIELDS_CALL ContentGetValue(const char* fileName, int32_t index, int32_t unitIndex,
                                                        void* value, int32_t maxlen, int32_t flags) PEMFIELDS_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* PEMFIELDS_H_ */
