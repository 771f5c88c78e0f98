// request_loop [--thread] FILE ROUNDS [FIELD]: asks for all fourteen fields (or one) ROUNDS times. Run under
// callgrind with two round counts; the difference over the requests is the cost of one request in
// user-space instructions. --thread keeps a second thread alive throughout, as a host always has: the C
// library then takes its multi-threaded paths.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "plugin/pemfields.h"

int main(int argc, char** argv) {
  const bool threaded = argc > 1 && std::strcmp(argv[1], "--thread") == 0;
  if (threaded) {
    --argc;
    ++argv;
  }
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: request_loop [--thread] FILE ROUNDS [FIELD]\n");
    return 2;
  }
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread other;
  if (threaded) {
    other = std::thread([&] {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done; });
    });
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
  if (threaded) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    finished.notify_one();
    other.join();
  }
  std::printf("%ld answers\n", answered);
  return 0;
}
