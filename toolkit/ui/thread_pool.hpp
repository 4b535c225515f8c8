#pragma once
// A fixed set of worker threads taking jobs from two queues. The pool is
// bounded so that many requests (previews of a whole folder) queue up rather
// than starting a thread each. Urgent jobs (decodes of images the window
// shows) are taken before every queued ordinary job, and a few workers take
// urgent jobs only, so that they never wait behind a long ordinary job that
// holds every other worker.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/dispatcher.hpp"

namespace tovani::ui {

class ThreadPool {
 public:
  // `threads` workers take urgent jobs first, then ordinary ones;
  // `urgent_threads` more take urgent jobs only.
  explicit ThreadPool(unsigned threads, unsigned urgent_threads = 1);
  ~ThreadPool();  // finishes the running jobs, drops the queued ones
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(Job job);
  void post_urgent(Job job);
  // The workers that take ordinary jobs.
  unsigned size() const { return threads_; }
  static unsigned default_size();

 private:
  void run(bool urgent_only);

  std::mutex mutex_;
  std::condition_variable wake_;         // any worker: ordinary or urgent work
  std::condition_variable wake_urgent_;  // the urgent-only workers
  std::deque<Job> urgent_;
  std::deque<Job> ordinary_;
  bool stopping_ = false;
  unsigned threads_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace tovani::ui
