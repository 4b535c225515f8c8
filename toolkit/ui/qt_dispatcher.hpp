#pragma once
// The dispatcher of a running application: main-thread jobs go through Qt's
// event loop, background jobs to a thread pool (urgent ones ahead, with a
// worker of their own), timers to QTimer.
#include <QObject>
#include <memory>
#include <thread>

#include "ui/dispatcher.hpp"
#include "ui/thread_pool.hpp"

namespace tovani::ui {

class QtDispatcher final : public Dispatcher {
 public:
  // Must be built on the main thread, after the Qt application object.
  explicit QtDispatcher(unsigned background_threads = ThreadPool::default_size());
  ~QtDispatcher() override;

  void dispatch_main(Job job) override;
  void dispatch_background(Job job) override;
  void dispatch_background_urgent(Job job) override;
  unsigned background_threads() const override { return pool_.size(); }
  void dispatch_after(Duration delay, Job job) override;
  const Clock& clock() const override { return clock_; }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

 private:
  std::unique_ptr<QObject> receiver_;  // lives on the main thread
  SystemClock clock_;
  std::thread::id main_thread_;
  ThreadPool pool_;
};

}  // namespace tovani::ui
