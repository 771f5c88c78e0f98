// Request costs as ratios to the floor every request pays: open + fstat + read of 4 KiB + close.
// Absolute times on shared machines mean little; ratios measured in one run do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/pemfields.h"

namespace {

// The field names, as a host learns them.
std::vector<std::string> FieldNames() {
  std::vector<std::string> names;
  char name[64], unit[64];
  for (int32_t i = 0; ContentGetSupportedField(i, name, unit, sizeof name) != NoMoreFields; ++i) names.push_back(name);
  return names;
}
const std::vector<std::string> kNames = FieldNames();
const int32_t kFieldCount = static_cast<int32_t>(kNames.size());

std::filesystem::path g_dir;
std::string g_listing;

std::string FileFor(const std::string& name) { return (g_dir / name).string(); }

// The listing, then `tail` bytes of further 64-character lines.
void WriteListing(const std::string& name, size_t tail) {
  std::ofstream out(FileFor(name), std::ios::binary);
  out << g_listing;
  const std::string line = std::string(63, 'x') + "\n";
  std::string chunk;
  for (int i = 0; i < 1024; ++i) chunk += line;  // 64 KiB
  for (size_t written = 0; written < tail; written += chunk.size()) out << chunk;
}

void Floor(benchmark::State& state, const std::string& path) {
  char buffer[4096];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    ::fstat(fd, &info);
    benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}

// The system calls a request itself makes on a listing: open without
// waiting, one positional read of `bytes`, close. Against the floor it shows
// what the status query saved and what the request's own work costs.
void Calls(benchmark::State& state, const std::string& path, size_t bytes) {
  char buffer[4096];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    benchmark::DoNotOptimize(::pread(fd, buffer, bytes, 0));
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}

// One field, or all fourteen in turn when `index` is -1.
void Request(benchmark::State& state, const std::string& path, int32_t index) {
  char value[1024];
  int32_t i = 0;
  for (auto _ : state) {
    const int32_t field = index >= 0 ? index : i++ % kFieldCount;
    benchmark::DoNotOptimize(ContentGetValue(path.c_str(), field, 0, value, sizeof value, 0));
  }
  state.SetItemsProcessed(state.iterations());
}

// Runs `body` while a second thread waits.
template <typename Body>
void WithSecondThread(Body&& body) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [&] { return done; });
  });
  body();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_one();
  other.join();
}

// Each thread on its own copy, or all on one file.
std::string ThreadFile(const benchmark::State& state, bool own) {
  return FileFor(own ? "thread" + std::to_string(state.thread_index()) + ".pem" : "listing.pem");
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One run each, or with --benchmark_repetitions the median of the
    // repetitions (--benchmark_enable_random_interleaving spreads the
    // machine's drift over every benchmark alike).
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const auto per_second = run.counters.find("items_per_second");
      rates[run.run_name.str()] = per_second == run.counters.end() ? 0 : double(per_second->second);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per item of a benchmark, all threads together.
  double Cost(const std::string& name) const {
    const auto it = rates.find(name);
    return it == rates.end() || it->second == 0 ? 0 : 1 / it->second;
  }
  std::map<std::string, double> rates;
};

long PeakKiB() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const char* listing_path = argc > 1 && argv[argc - 1][0] != '-' ? argv[--argc] : "examples/one-line-serial.pem";
  std::ifstream in(listing_path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  g_listing = bytes.str();
  if (g_listing.empty()) {
    std::fprintf(stderr, "usage: bench [benchmark options] [LISTING]   (no listing at %s)\n", listing_path);
    return 2;
  }
  g_dir = std::filesystem::temp_directory_path() / ("pemfields-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(g_dir);
  WriteListing("listing.pem", 0);
  for (const int mib : {1, 16, 64}) WriteListing("tail" + std::to_string(mib) + ".pem", size_t(mib) << 20);
  for (int t = 0; t < 8; ++t) WriteListing("thread" + std::to_string(t) + ".pem", 0);

  // Peak memory of one request on the listing followed by 64 MiB, before
  // anything else has raised the process's high-water mark.
  const long before = PeakKiB();
  char value[1024];
  ContentGetValue(FileFor("tail64.pem").c_str(), 13, 0, value, sizeof value, 0);
  const long peak_rise = PeakKiB() - before;

  const std::string listing = FileFor("listing.pem");
  benchmark::RegisterBenchmark("floor", Floor, listing);
  // Each field right after a floor of its own: the machine's speed drifts
  // over a run, so a ratio compares neighbours.
  for (int32_t index = 0; index < kFieldCount; ++index) {
    benchmark::RegisterBenchmark(("floor/" + kNames[static_cast<size_t>(index)]).c_str(), Floor, listing);
    benchmark::RegisterBenchmark(("field/" + kNames[static_cast<size_t>(index)]).c_str(), Request, listing, index);
  }
  benchmark::RegisterBenchmark("all/listing", Request, listing, -1);
  benchmark::RegisterBenchmark("calls/4KiB", Calls, listing, 4096);
  benchmark::RegisterBenchmark("floor/again", Floor, listing);
  // The same with a second thread alive, as in any host: the C library and
  // the kernel then take their multi-threaded paths (the file table is
  // shared, so every call on a descriptor counts references).
  benchmark::RegisterBenchmark(
      "floor/second-thread", [listing](benchmark::State& state) { WithSecondThread([&] { Floor(state, listing); }); });
  benchmark::RegisterBenchmark("all/listing/second-thread", [listing](benchmark::State& state) {
    WithSecondThread([&] { Request(state, listing, -1); });
  });
  for (const int mib : {1, 16, 64}) {
    benchmark::RegisterBenchmark(("all/tail" + std::to_string(mib) + "MiB").c_str(), Request,
                                 FileFor("tail" + std::to_string(mib) + ".pem"), -1);
  }
  for (const bool own : {true, false}) {
    const std::string where = own ? "own" : "shared";
    benchmark::RegisterBenchmark(("threads/floor/" + where).c_str(),
                                 [own](benchmark::State& state) { Floor(state, ThreadFile(state, own)); })
        ->ThreadRange(1, 8)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("threads/all/" + where).c_str(),
                                 [own](benchmark::State& state) { Request(state, ThreadFile(state, own), -1); })
        ->ThreadRange(1, 8)
        ->UseRealTime();
  }

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(g_dir);

  const double floor = reporter.Cost("floor");
  if (floor == 0) return 0;
  std::printf("\nRatios, each to the floor measured just before it (open + fstat + read + close)\n");
  double sum = 0, floors = 0;
  for (const std::string& field : kNames) {
    const char* name = field.c_str();
    const double own_floor = reporter.Cost(std::string("floor/") + name);
    const double ratio = reporter.Cost(std::string("field/") + name) / own_floor;
    sum += ratio;
    floors += own_floor;
    std::printf("  %-14s %.3f x floor (floor %.0f ns)\n", name, ratio, own_floor * 1e9);
  }
  std::printf("  %-14s %.3f x floor (floor %.0f ns)\n", "mean", sum / kFieldCount, floors / kFieldCount * 1e9);
  std::printf("Other ratios (the first floor: %.0f ns a request)\n", floor * 1e9);
  const double alone = reporter.Cost("all/listing");
  // The fourteen fields in turn against the mean of the floors measured
  // around them.
  const double around = (floor + reporter.Cost("floor/again")) / 2;
  std::printf("  the 14 fields in turn: %.3f x the floor (%.0f ns)\n", alone / around, around * 1e9);
  const double threaded_floor = reporter.Cost("floor/second-thread");
  std::printf("  the same with a second thread alive: %.3f x the floor measured so (%.0f ns)\n",
              reporter.Cost("all/listing/second-thread") / threaded_floor, threaded_floor * 1e9);
  std::printf("  a request's own calls (open, pread of 4 KiB, close): %.3f x the floor\n",
              reporter.Cost("calls/4KiB") / around);
  for (const int mib : {1, 16, 64}) {
    std::printf("  listing + %2d MiB: %.3f x the listing alone\n", mib,
                reporter.Cost("all/tail" + std::to_string(mib) + "MiB") / alone);
  }
  std::printf("  peak memory rise of one request on listing + 64 MiB: %ld KiB\n", peak_rise);
  for (const char* where : {"own", "shared"}) {
    const auto scaling = [&](const std::string& what) {
      const std::string base = "threads/" + what + "/" + where + "/real_time/threads:";
      return reporter.Cost(base + "1") / reporter.Cost(base + "8");
    };
    const double floor_scaling = scaling("floor");
    const double ours = scaling("all");
    std::printf("  8 threads, %-6s files: floor %.2fx, requests %.2fx of 1 thread: %.2f of the floor's scaling\n",
                where, floor_scaling, ours, ours / floor_scaling);
  }
  return 0;
}
