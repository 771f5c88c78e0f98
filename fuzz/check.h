// The fuzz targets' one assertion: report the broken invariant and abort, so libFuzzer keeps the input.
#ifndef PEMFIELDS_FUZZ_CHECK_H_
#define PEMFIELDS_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define CHECK(condition)                                          \
  do {                                                            \
    if (!(condition)) {                                           \
      std::fprintf(stderr, "invariant broken: %s\n", #condition); \
      std::abort();                                               \
    }                                                             \
  } while (0)

#endif  // PEMFIELDS_FUZZ_CHECK_H_
