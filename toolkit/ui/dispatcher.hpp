#pragma once
// Where work runs: the main (UI) thread, a bounded pool of background
// threads with a lane for urgent work, and main-thread timers. The Qt
// dispatcher runs them for real; the test dispatcher runs everything on the
// test thread in a fixed order.
#include <functional>

#include "ui/clock.hpp"

namespace tovani::ui {

using Job = std::function<void()>;

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // Runs `job` on the main thread, later. Safe from any thread.
  virtual void dispatch_main(Job job) = 0;
  // Runs `job` on a background thread. Safe from any thread.
  virtual void dispatch_background(Job job) = 0;
  // Runs `job` on a background thread before every ordinary background job
  // still queued, on workers that ordinary jobs cannot all hold: work the
  // window waits for (decoding the images it shows). Safe from any thread.
  virtual void dispatch_background_urgent(Job job) = 0;
  // How many ordinary background jobs run at once.
  virtual unsigned background_threads() const = 0;
  // Runs `job` on the main thread once `delay` has passed. Main thread only.
  virtual void dispatch_after(Duration delay, Job job) = 0;
  virtual const Clock& clock() const = 0;
  virtual bool is_main_thread() const = 0;
};

}  // namespace tovani::ui
