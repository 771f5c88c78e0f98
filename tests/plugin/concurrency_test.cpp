// Many threads in the exports at once, on shared files: every answer as a lone thread gets it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/library.h"
#include "tests/support/support.h"

namespace pemfields::testing {
namespace {

// One request's whole effect: the result code and the buffer after it.
std::string Answer(Plugin& plugin, const std::string& path, int32_t index, int32_t length) {
  std::string buffer(64, '\x5a');
  const int32_t result = plugin.GetValue(path.c_str(), index, 0, buffer.data(), length, 0);
  return std::to_string(result) + ":" + buffer;
}

#ifdef _WIN32
// Windows may refuse a file for the moment another program replaces it: a
// clean failure that writes nothing.
const std::string kReplacing = "-2:" + std::string(64, '\x5a');
#else
// POSIX replaces a file atomically: a reader sees the old or the new one.
const std::string kReplacing;
#endif

TEST(Concurrency, ThreadsGetTheSingleThreadedAnswers) {
  Plugin plugin;
  TempDir dir;
  std::vector<std::string> lines = SampleLines();
  const std::string version_a = Join(lines);
  std::vector<std::string> files = {dir.Write("a.pem", version_a), dir.Path("missing.pem")};
  lines[0] = "Certificate Request:";
  lines[2] = "        Version: ?";
  const std::string version_b = Join(lines, "\r\n");
  files.push_back(dir.Write("b.pem", version_b));
  lines[3] = "        Serial Number:";
  lines.insert(lines.begin() + 4, "            01:02:03");
  files.push_back(dir.Write("c.pem", Join(lines, "\r")));
  // A file that a writer keeps replacing, whole, by one of two listings.
  const std::string flipping = dir.Write("flip.pem", version_a);

  struct Request {
    std::string path;
    int32_t index;
    int32_t length;
    std::string expected;
    std::string or_else;  // the other listing's answer, for the flipping file
  };
  std::vector<Request> requests;
  const std::string a_copy = dir.Write("a-copy.pem", version_a);
  const std::string b_copy = dir.Write("b-copy.pem", version_b);
  for (int32_t index = -1; index <= 14; ++index) {
    for (const int32_t length : {3, 7, 64}) {
      for (const std::string& path : files)
        requests.push_back({path, index, length, Answer(plugin, path, index, length), ""});
      requests.push_back(
          {flipping, index, length, Answer(plugin, a_copy, index, length), Answer(plugin, b_copy, index, length)});
    }
  }

  std::atomic<bool> done{false};
  std::thread writer([&] {
    const std::string next = dir.Path("flip.next");
    for (int round = 0; !done; ++round) {
      dir.Write("flip.next", round % 2 ? version_a : version_b);
      std::error_code busy;  // Windows refuses to replace a file that is open
      std::filesystem::rename(next, flipping, busy);
    }
  });

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      char name[64], unit[64], detect[16];
      for (size_t round = 0; round < 10; ++round) {
        for (size_t i = 0; i < requests.size(); ++i) {
          const Request& r = requests[(i * 7 + t * 13 + round) % requests.size()];
          const std::string got = Answer(plugin, r.path, r.index, r.length);
          if (got != r.expected && (r.or_else.empty() || (got != r.or_else && got != kReplacing))) ++mismatches;
          // The other exports in between, as a host may call them at any time.
          const bool known = r.index >= 0 && r.index < 14;
          if ((plugin.GetSupportedField(r.index, name, unit, 64) != 0) != known) ++mismatches;
          if (plugin.GetDetectString(detect, sizeof detect) != 0 || std::string(detect) != "EXT=\"PEM\"") ++mismatches;
          plugin.StopGetValue(r.path.c_str());
          plugin.SetDefaultParams(nullptr);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  done = true;
  writer.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace pemfields::testing
