#pragma once
// A deterministic dispatcher for tests: main-thread jobs, background jobs
// and timers all run on the test thread, from queues, in the order they were
// posted, and only when the test says so. Timers run on virtual time.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "ui/dispatcher.hpp"

namespace tovani::ui_test {

class TestClock final : public ui::Clock {
 public:
  ui::Duration now() const override { return now_; }
  std::chrono::system_clock::time_point utc_now() const override {
    return utc_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_);
  }
  void advance(ui::Duration d) { now_ += d; }
  void set_utc_start(std::chrono::system_clock::time_point t) { utc_start_ = t; }

 private:
  ui::Duration now_{0};
  // 2026-01-01T00:00:00Z, so dates in tests do not follow the real clock.
  std::chrono::system_clock::time_point utc_start_{std::chrono::seconds(1767225600)};
};

class TestDispatcher final : public ui::Dispatcher {
 public:
  void dispatch_main(ui::Job job) override;
  void dispatch_background(ui::Job job) override;
  void dispatch_background_urgent(ui::Job job) override;
  // What the studio's bounded work sees: a small pool.
  unsigned background_threads() const override { return kBackgroundThreads; }
  static constexpr unsigned kBackgroundThreads = 4;
  void dispatch_after(ui::Duration delay, ui::Job job) override;
  const ui::Clock& clock() const override { return clock_; }
  bool is_main_thread() const override { return true; }

  TestClock& test_clock() { return clock_; }
  // Runs one job: a main-thread job first, else an urgent background job,
  // else an ordinary one. False when every queue is empty.
  bool tick();
  // Runs jobs until both queues are empty (timers wait for virtual time).
  void run_until_parked();
  // Moves virtual time forward, running every timer that falls due (in time
  // order) and everything it queues.
  void advance_clock(ui::Duration d);
  // Runs only the background queues (urgent jobs first), leaving
  // main-thread jobs queued, so a test can look at the state before
  // completions land.
  void run_background_only();
  // Runs only main-thread jobs (frames, completions) until none is queued,
  // leaving background jobs queued, so a test can change what is shown
  // before the work it asked for runs.
  void run_main_only();

  std::size_t pending_main() const;
  // Urgent and ordinary background jobs together.
  std::size_t pending_background() const;
  std::size_t pending_urgent() const;
  std::size_t pending_timers() const;

 private:
  struct Timer {
    ui::Duration due;
    std::uint64_t seq;
    ui::Job job;
  };
  mutable std::mutex mutex_;
  std::deque<ui::Job> main_;
  std::deque<ui::Job> urgent_;
  std::deque<ui::Job> background_;
  std::vector<Timer> timers_;
  std::uint64_t next_seq_ = 0;
  TestClock clock_;
};

}  // namespace tovani::ui_test
