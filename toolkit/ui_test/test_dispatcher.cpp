/*
 * Queues every posted job and runs it on the calling thread only when a test drains the queues.
 * tick picks one job by priority: main first, then urgent, then ordinary background. The draining
 * loops repeat it, and advance_clock interleaves timers with full drains on a virtual clock. One
 * mutex guards all queues and is released before a job runs, so a job can post more work.
 */
#include "ui_test/test_dispatcher.hpp"

#include <algorithm>

namespace tovani::ui_test {

void TestDispatcher::dispatch_main(ui::Job job) {
  std::lock_guard lock(mutex_);
  main_.push_back(std::move(job));
}

void TestDispatcher::dispatch_background(ui::Job job) {
  std::lock_guard lock(mutex_);
  background_.push_back(std::move(job));
}

void TestDispatcher::dispatch_background_urgent(ui::Job job) {
  std::lock_guard lock(mutex_);
  urgent_.push_back(std::move(job));
}

void TestDispatcher::dispatch_after(ui::Duration delay, ui::Job job) {
  std::lock_guard lock(mutex_);
  // The sequence number keeps timers that fall due at the same moment in the order they were
  // posted.
  timers_.push_back({clock_.now() + delay, next_seq_++, std::move(job)});
}

bool TestDispatcher::tick() {
  ui::Job job;
  {
    std::lock_guard lock(mutex_);
    if (!main_.empty()) {
      job = std::move(main_.front());
      main_.pop_front();
    } else if (!urgent_.empty()) {
      job = std::move(urgent_.front());
      urgent_.pop_front();
    } else if (!background_.empty()) {
      job = std::move(background_.front());
      background_.pop_front();
    } else {
      return false;
    }
  }
  job();
  return true;
}

void TestDispatcher::run_until_parked() {
  while (tick()) {
  }
}

void TestDispatcher::run_background_only() {
  for (;;) {
    ui::Job job;
    {
      std::lock_guard lock(mutex_);
      // The queue is chosen again on each pass, so urgent jobs posted by a background job run
      // before older ordinary ones.
      std::deque<ui::Job>* queue = !urgent_.empty() ? &urgent_ : &background_;
      if (queue->empty()) return;
      job = std::move(queue->front());
      queue->pop_front();
    }
    job();
  }
}

void TestDispatcher::run_main_only() {
  for (;;) {
    ui::Job job;
    {
      std::lock_guard lock(mutex_);
      if (main_.empty()) return;
      job = std::move(main_.front());
      main_.pop_front();
    }
    job();
  }
}

void TestDispatcher::advance_clock(ui::Duration d) {
  // Example: at time 0, advancing 100 ms with timers due at 50 and 30 ms runs the 30 ms timer and
  // drains, then runs the 50 ms timer and drains, and leaves the clock at 100 ms.
  const ui::Duration target = clock_.now() + d;
  run_until_parked();
  for (;;) {
    Timer next;
    {
      std::lock_guard lock(mutex_);
      auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      // A timer posted by an earlier timer's job is found here as well if it falls due by the
      // target.
      if (due == timers_.end() || due->due > target) break;
      next = std::move(*due);
      timers_.erase(due);
    }
    // The clock only ever moves forward, reaching the timer's due time before its job runs.
    if (next.due > clock_.now()) clock_.advance(next.due - clock_.now());
    next.job();
    run_until_parked();
  }
  if (target > clock_.now()) clock_.advance(target - clock_.now());
}

std::size_t TestDispatcher::pending_main() const {
  std::lock_guard lock(mutex_);
  return main_.size();
}

std::size_t TestDispatcher::pending_background() const {
  std::lock_guard lock(mutex_);
  return urgent_.size() + background_.size();
}

std::size_t TestDispatcher::pending_urgent() const {
  std::lock_guard lock(mutex_);
  return urgent_.size();
}

std::size_t TestDispatcher::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace tovani::ui_test
