#pragma once
// What bounds a request that carries a body: the bytes its connections really
// moved, not the bytes handed to the system. The system takes an upload into
// its send buffers at once (megabytes on a fast link) and drains them at the
// link's pace; counting what went into the buffers, a slow but working link
// looks dead while they drain, and a large batch fails on it every time.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace tovani::net {

// Bytes the TCP connections of one transfer moved: those the peer
// acknowledged plus those received from it, as the kernel counts them.
class LinkTally {
 public:
  // A connection of this transfer was opened, or is about to be closed
  // (its last counts are kept).
  void opened(int socket);
  void closing(int socket);
  // Forgets every connection: a new transfer counts from zero.
  void clear();
  // The sum so far; none when no connection reports kernel counts (not a
  // TCP socket, or a system without them).
  std::optional<std::uint64_t> moved();

 private:
  struct Open {
    int socket;
    std::uint64_t counted;
  };
  void fold(Open& open);

  std::vector<Open> open_;
  std::uint64_t total_ = 0;
  bool any_counts_ = false;
};

// The progress bound: a transfer stalls once it moved fewer than
// `min_bytes_per_second` times the window within the last window.
class StallWindow {
 public:
  using Clock = std::chrono::steady_clock;
  StallWindow(std::chrono::seconds window, long min_bytes_per_second);
  // Records the bytes moved so far; true once the last window moved too few.
  bool stalled(Clock::time_point now, std::uint64_t moved);
  // Forgets what was recorded: a new connection starts a new window.
  void restart() { samples_.clear(); }

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t moved;
  };
  Clock::duration window_;
  std::uint64_t min_bytes_;
  std::deque<Sample> samples_;
};

}  // namespace tovani::net
