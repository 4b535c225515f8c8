#include "net/link_progress.hpp"

#include <algorithm>

#if defined(__linux__)
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#endif

namespace tovani::net {
namespace {

// Acknowledged plus received bytes of one TCP connection.
std::optional<std::uint64_t> kernel_counts(int socket) {
#if defined(__linux__)
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  // Older kernels fill a shorter record without these two counts.
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
  return info.tcpi_bytes_acked + info.tcpi_bytes_received;
#else
  (void)socket;
  return std::nullopt;
#endif
}

}  // namespace

void LinkTally::opened(int socket) {
  std::erase_if(open_, [&](const Open& o) { return o.socket == socket; });
  open_.push_back({socket, 0});
}

void LinkTally::fold(Open& open) {
  const auto counts = kernel_counts(open.socket);
  if (!counts) return;
  any_counts_ = true;
  if (*counts > open.counted) {
    total_ += *counts - open.counted;
    open.counted = *counts;
  }
}

void LinkTally::closing(int socket) {
  const auto found = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.socket == socket; });
  if (found == open_.end()) return;
  fold(*found);
  open_.erase(found);
}

void LinkTally::clear() {
  open_.clear();
  total_ = 0;
  any_counts_ = false;
}

std::optional<std::uint64_t> LinkTally::moved() {
  for (auto& open : open_) fold(open);
  if (!any_counts_) return std::nullopt;
  return total_;
}

StallWindow::StallWindow(std::chrono::seconds window, long min_bytes_per_second)
    : window_(window),
      min_bytes_(static_cast<std::uint64_t>(std::max(0L, min_bytes_per_second)) *
                 static_cast<std::uint64_t>(std::max<std::chrono::seconds::rep>(0, window.count()))) {}

bool StallWindow::stalled(Clock::time_point now, std::uint64_t moved) {
  samples_.push_back({now, moved});
  // Keep the newest sample that lies a whole window back: it is where the
  // last window began.
  while (samples_.size() > 1 && samples_[1].at <= now - window_) samples_.pop_front();
  const Sample& start = samples_.front();
  if (start.at > now - window_) return false;  // not a whole window observed yet
  return moved - std::min(moved, start.moved) < min_bytes_;
}

}  // namespace tovani::net
