/*
 * Hands out decoded-picture memory in arrival order. reserve() takes a ticket and waits under the
 * mutex until that ticket is being served and both the bytes and the count of decodes fit. A
 * DecodeReservation gives its bytes back through give_back() when it is destroyed or moved over,
 * which wakes the waiters to check again.
 */
#include "cache/decode_budget.hpp"

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

namespace tovani::cache {
namespace {

// Rounds up to whole mebibytes: 1 byte reads "1 MiB", 1.5 MiB reads "2 MiB".
std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

DecodeReservation::DecodeReservation(DecodeReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeReservation& DecodeReservation::operator=(DecodeReservation&& other) noexcept {
  if (this != &other) {
    // Returns what this reservation held before taking over the other's, so those bytes are not
    // lost from the budget.
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

DecodeReservation::~DecodeReservation() { release(); }

void DecodeReservation::release() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

Result<DecodeReservation> DecodeBudget::reserve(std::uint64_t bytes) {
  // Checked before taking a ticket: a request that could never fit would otherwise block every
  // ticket behind it forever.
  if (bytes > capacity_) {
    return fail(CoreError::Image{"decoding it needs " + mebibytes(bytes) + " of memory, more than the limit of " +
                                 mebibytes(capacity_)});
  }
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  // Only the head ticket may proceed, even when a later one would fit now.
  changed_.wait(lock, [&] { return serving_ == ticket && in_use_ + bytes <= capacity_ && decodes_ < max_decodes_; });
  ++serving_;
  in_use_ += bytes;
  peak_in_use_ = std::max(peak_in_use_, in_use_);
  ++decodes_;
  // The next in line may fit beside this one.
  changed_.notify_all();
  return DecodeReservation(this, bytes);
}

std::uint64_t DecodeBudget::in_use() const {
  const std::lock_guard lock(mutex_);
  return in_use_;
}

std::uint64_t DecodeBudget::peak_in_use() const {
  const std::lock_guard lock(mutex_);
  return peak_in_use_;
}

void DecodeBudget::restart_peak() {
  const std::lock_guard lock(mutex_);
  peak_in_use_ = in_use_;
}

std::uint64_t DecodeBudget::decodes() const {
  const std::lock_guard lock(mutex_);
  return decodes_;
}

std::uint64_t DecodeBudget::waiting() const {
  const std::lock_guard lock(mutex_);
  // Tickets handed out minus tickets served: each served request advanced serving_.
  return next_ticket_ - serving_;
}

void DecodeBudget::give_back(std::uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    in_use_ -= bytes;
    --decodes_;
  }
  // Wakes every waiter, because only the head ticket may proceed and it must check again itself.
  changed_.notify_all();
}

DecodeBudget& preview_decode_budget() {
  // hardware_concurrency() may report 0; the max keeps at least one decode.
  static DecodeBudget budget(kDecodeBudgetBytes, std::max(1U, std::thread::hardware_concurrency()));
  return budget;
}

}  // namespace tovani::cache
