#include "ui/thread_pool.hpp"

#include <algorithm>

namespace tovani::ui {

ThreadPool::ThreadPool(unsigned threads, unsigned urgent_threads) : threads_(std::max(1u, threads)) {
  workers_.reserve(threads_ + urgent_threads);
  for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { run(false); });
  for (unsigned i = 0; i < urgent_threads; ++i) workers_.emplace_back([this] { run(true); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    urgent_.clear();
    ordinary_.clear();
  }
  wake_.notify_all();
  wake_urgent_.notify_all();
  for (auto& t : workers_) t.join();
}

unsigned ThreadPool::default_size() {
  // One worker per core: background work (preview generation above all) is
  // what the user waits for, while the main thread mostly sleeps between
  // frames.
  unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw == 0 ? 2u : hw, 2u, 16u);
}

void ThreadPool::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ordinary_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ThreadPool::post_urgent(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    urgent_.push_back(std::move(job));
  }
  // An urgent-only worker is free unless it is decoding already; a general
  // worker may be free too. Waking one of each costs at most a spurious
  // wake-up.
  wake_urgent_.notify_one();
  wake_.notify_one();
}

void ThreadPool::run(bool urgent_only) {
  std::condition_variable& wake = urgent_only ? wake_urgent_ : wake_;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake.wait(lock, [&] { return stopping_ || !urgent_.empty() || (!urgent_only && !ordinary_.empty()); });
      if (stopping_) return;
      std::deque<Job>& queue = urgent_.empty() ? ordinary_ : urgent_;
      job = std::move(queue.front());
      queue.pop_front();
      // A wake-up may have been taken for the other kind of job: pass the
      // rest on rather than leave it for the next post.
      if (!urgent_.empty()) wake_urgent_.notify_one();
      if (!urgent_.empty() || !ordinary_.empty()) wake_.notify_one();
    }
    job();
  }
}

}  // namespace tovani::ui
