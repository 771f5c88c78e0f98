// request_loop FILE ROUNDS [FIELD]: asks for all fourteen fields (or one) ROUNDS times. Run under
// callgrind with two round counts; the difference over the requests is the
// cost of one request in user-space instructions.
#include <cstdio>
#include <cstdlib>

#include "plugin/pemfields.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: request_loop FILE ROUNDS [FIELD]\n");
    return 2;
  }
  const long rounds = std::strtol(argv[2], nullptr, 10);
  const int32_t first = argc == 4 ? static_cast<int32_t>(std::strtol(argv[3], nullptr, 10)) : 0;
  const int32_t last = argc == 4 ? first : 13;
  char value[1024];
  long answered = 0;
  // One warm-up request each, so that both round counts pay the library's
  // first-call costs (symbol binding) and the difference holds requests only.
  for (int32_t index = first; index <= last; ++index) ContentGetValue(argv[1], index, 0, value, sizeof value, 0);
  for (long round = 0; round < rounds; ++round) {
    for (int32_t index = first; index <= last; ++index)
      answered += ContentGetValue(argv[1], index, 0, value, sizeof value, 0) > 0;
  }
  std::printf("%ld answers\n", answered);
  return 0;
}
