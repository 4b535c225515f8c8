#pragma once
// Time as the toolkit sees it. Timers and views read it through this
// interface so that tests can run on virtual time.
#include <chrono>

namespace tovani::ui {

using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary start.
  virtual Duration now() const = 0;
  // Wall-clock time (UTC).
  virtual std::chrono::system_clock::time_point utc_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Duration now() const override {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
  }
  std::chrono::system_clock::time_point utc_now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace tovani::ui
