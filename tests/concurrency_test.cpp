// Many threads in the exports at once, on shared files: every answer as a lone thread gets it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/library.h"
#include "tests/support.h"

namespace pemfields::testing {
namespace {

// One request's whole effect: the result code and the buffer after it.
std::string Answer(Plugin& plugin, const std::string& path, int32_t index, int32_t length) {
  std::string buffer(64, '\x5a');
  const int32_t result = plugin.GetValue(path.c_str(), index, 0, buffer.data(), length, 0);
  return std::to_string(result) + ":" + buffer;
}

TEST(Concurrency, ThreadsGetTheSingleThreadedAnswers) {
  Plugin plugin;
  TempDir dir;
  std::vector<std::string> lines = SampleLines();
  std::vector<std::string> files = {dir.Write("a.pem", Join(lines)), dir.Path("missing.pem")};
  lines[0] = "Certificate Request:";
  lines[2] = "        Version: ?";
  files.push_back(dir.Write("b.pem", Join(lines, "\r\n")));
  lines[3] = "        Serial Number:";
  lines.insert(lines.begin() + 4, "            01:02:03");
  files.push_back(dir.Write("c.pem", Join(lines, "\r")));

  struct Request {
    size_t file;
    int32_t index;
    int32_t length;
    std::string expected;
  };
  std::vector<Request> requests;
  for (size_t f = 0; f < files.size(); ++f) {
    for (int32_t index = -1; index <= 14; ++index) {
      for (const int32_t length : {3, 7, 64}) requests.push_back({f, index, length, Answer(plugin, files[f], index, length)});
    }
  }

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      char name[64], unit[64], detect[16];
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < requests.size(); ++i) {
          const Request& r = requests[(i * 7 + static_cast<size_t>(t) * 13 + static_cast<size_t>(round)) % requests.size()];
          if (Answer(plugin, files[r.file], r.index, r.length) != r.expected) ++mismatches;
          // The other exports in between, as a host may call them at any time.
          const bool known = r.index >= 0 && r.index < 14;
          if ((plugin.GetSupportedField(r.index, name, unit, 64) != 0) != known) ++mismatches;
          plugin.GetDetectString(detect, sizeof detect);
          plugin.StopGetValue(files[r.file].c_str());
          plugin.SetDefaultParams(nullptr);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace pemfields::testing
