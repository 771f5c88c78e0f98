// Workers for a run of many inputs: a queue of jobs, a few threads, and the shows taken back in order.
#include "cli/workers.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace pemfields::cli {

namespace {

std::atomic<unsigned> threads_for_tests{0};

}  // namespace

Workers::Workers(PlacedWork work, Failed failed, unsigned threads, std::ostream& err)
    : work_(std::move(work)), failed_(std::move(failed)), threads_(threads), err_(err) {}

Workers::~Workers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    end_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  for (std::thread& thread : running_) thread.join();
}

void Workers::Add(files::Input input) {
  auto job = std::make_shared<Job>();
  job->input = std::move(input);
  job->place = inputs_++;
  order_.push_back(job);
  if (running_.empty()) {
    if (threads_ > 1 && inputs_ > 1) Start();
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void Workers::AddShown(Show show) {
  auto job = std::make_shared<Job>();
  job->show = std::move(show);
  job->done = true;
  order_.push_back(std::move(job));
}

void Workers::Start() {
  {
    // Before any thread runs, every job not done is one not begun.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Job>& job : order_) {
      if (!job->done) queue_.push_back(job);
    }
  }
  // A thread the system cannot start (its stack is beyond an address space
  // limit) leaves the work to those that started, or to this thread.
  try {
    while (running_.size() < threads_) running_.emplace_back([this] { Loop(); });
  } catch (const std::system_error&) {
    threads_ = static_cast<unsigned>(running_.size());
    if (running_.empty()) {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.clear();
    }
  }
}

void Workers::Do(Job& job) {
  try {
    job.show = work_(job.input, job.place, job.err);
  } catch (...) {
    job.error = std::current_exception();
  }
}

void Workers::Loop() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return end_ || !queue_.empty(); });
      if (end_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    Do(*job);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      job->done = true;
    }
    done_.notify_all();
  }
}

void Workers::ShowDone(size_t waiting, const std::function<bool()>& stop) {
  while (!order_.empty()) {
    const std::shared_ptr<Job> front = order_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!front->done) {
        if (order_.size() <= waiting) return;
        if (running_.empty()) {
          // No workers: the work is done here.
          lock.unlock();
          Do(*front);
          lock.lock();
          front->done = true;
        }
        done_.wait(lock, [&] { return front->done; });
      }
    }
    order_.pop_front();
    err_ << front->err.str();
    if (front->error) {
      failed_(front->input, front->error);
    } else if (front->show) {
      front->show();
    }
    if (stop()) {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.clear();
      order_.clear();
      return;
    }
  }
}

unsigned WorkerThreads() {
  const unsigned asked = threads_for_tests.load();
  if (asked > 0) return asked;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void UseWorkerThreads(unsigned threads) { threads_for_tests.store(threads); }

}  // namespace pemfields::cli
