#pragma once
// How long the calls of one Cloudflare operation may take. Production code
// keeps the defaults; tests shorten them to see a limit strike in seconds.
#include <chrono>

namespace tovani::cloudflare {

// A whole call that carries no upload.
inline constexpr std::chrono::seconds kApiTimeout{60};
// An upload fails once its connection moves less than kUploadMinBytesPerSecond
// for this long (bytes that crossed the link, not bytes waiting in the
// system's buffers): a slow link finishes, however long that takes; a dead
// one does not.
inline constexpr std::chrono::seconds kUploadStallWindow{60};
inline constexpr long kUploadMinBytesPerSecond = 1024;

// A call refused with 429 is sent again after its Retry-After, at most this
// many times and never after more than this much waiting in all.
inline constexpr int kRateLimitRetries = 3;
inline constexpr std::chrono::seconds kRateLimitMaxWait{60};

struct ApiLimits {
  std::chrono::milliseconds call_timeout = kApiTimeout;
  std::chrono::seconds upload_stall_window = kUploadStallWindow;
  long upload_min_bytes_per_second = kUploadMinBytesPerSecond;
};

}  // namespace tovani::cloudflare
