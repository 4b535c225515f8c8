#pragma once
// A fixed set of worker threads taking jobs from one queue. The pool is
// bounded so that many requests (previews of a whole folder) queue up rather
// than starting a thread each.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/dispatcher.hpp"

namespace tovani::ui {

class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads);
  ~ThreadPool();  // finishes the running jobs, drops the queued ones
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(Job job);
  unsigned size() const { return static_cast<unsigned>(workers_.size()); }
  static unsigned default_size();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tovani::ui
