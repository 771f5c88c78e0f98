// A few threads that do the inputs' work while the walk goes on, what each input shows kept in input order.
#ifndef PEMFIELDS_CLI_WORKERS_H_
#define PEMFIELDS_CLI_WORKERS_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "files/open.h"

namespace pemfields::cli {

// What one input shows once its work is done, run on the run's own thread.
using Show = std::function<void()>;

// An input's work: it touches nothing another input's work touches, and
// writes what it has to say on standard error to `err`, which is shown
// ahead of what it returns.
using Work = std::function<Show(files::Input& input, std::ostream& err)>;

// Work that is also told the input's place in the run (0 for the first input
// added), for work that must know which of two inputs came first.
using PlacedWork = std::function<Show(files::Input& input, size_t place, std::ostream& err)>;

// What to show for an input whose work threw `error`; may rethrow it.
using Failed = std::function<void(const files::Input& input, std::exception_ptr error)>;

// Inputs handed to `threads` workers as the walk finds them; what each shows
// taken back in the order they were added, on the thread that adds them,
// its words for standard error written to `err` first. Threads start only
// with a second input: a run of one input does its work on its own thread,
// as a run without workers does.
class Workers {
 public:
  Workers(PlacedWork work, Failed failed, unsigned threads, std::ostream& err);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Queues an input's work.
  void Add(files::Input input);
  // Queues a show with no work, such as a walk's note, in its place.
  void AddShown(Show show);
  // Shows, in order, what is done at the front of the queue, waiting for
  // the front while more than `waiting` are queued; after each show, stops
  // showing and drops the work not begun when `stop` says so.
  void ShowDone(size_t waiting, const std::function<bool()>& stop);

 private:
  struct Job {
    files::Input input;
    size_t place = 0;
    std::ostringstream err;
    Show show;
    std::exception_ptr error;
    bool done = false;
  };
  void Do(Job& job);
  void Loop();
  void Start();

  PlacedWork work_;
  Failed failed_;
  unsigned threads_;
  std::ostream& err_;
  size_t inputs_ = 0;
  std::deque<std::shared_ptr<Job>> order_;  // every job not yet shown; this thread's only
  std::mutex mutex_;
  std::condition_variable ready_;           // a job queued, or the end
  std::condition_variable done_;            // a job done
  std::deque<std::shared_ptr<Job>> queue_;  // jobs not begun
  bool end_ = false;
  std::vector<std::thread> running_;
};

// The most inputs a run has queued or at work beyond the first not yet
// shown: enough to keep eight workers busy while the first finishes, few
// enough that memory does not grow with the files, and that a closed pipe
// stops the run within that many files of the last it could hold.
inline constexpr size_t kInputsAhead = 32;

// How many workers a run of many inputs uses: as many threads as the
// machine runs at once, at most 8, as the fast search tools use.
unsigned WorkerThreads();

// For tests: `threads` workers from now on (1: the work on the run's own
// thread); 0 goes back to WorkerThreads().
void UseWorkerThreads(unsigned threads);

}  // namespace pemfields::cli

#endif  // PEMFIELDS_CLI_WORKERS_H_
