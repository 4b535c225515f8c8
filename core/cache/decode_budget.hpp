#pragma once
// How much decoded picture memory preview generation may hold at once.
//
// A preview's cost is the picture the decoder produces, after any
// shrink-on-load: bands x sample size x decoded pixels. A 20000 x 12000 JPEG
// decodes at 1/8 into 11 MB, while a 14000 x 14000 interlaced 16-bit RGBA
// PNG, which has no shrink-on-load, needs 1.5 GiB. Pool threads make
// previews side by side (one per core), so the limit is one budget that all
// decodes running at once share: a decode waits until its bytes fit, and a
// picture that would not fit even alone is refused from its header. The
// decodes running at once are also counted: the studio's previews and a
// publish's are made on pools of their own, each of one thread per core,
// and more decodes than cores only add the memory each one holds.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "model/error.hpp"

namespace tovani::cache {

// 1 GiB: the largest photos people export (100-megapixel 16-bit RGB, 600 MB)
// decode, and a studio making previews on every core never holds more than
// this in decoded pixels, whatever the number of cores.
inline constexpr std::uint64_t kDecodeBudgetBytes = std::uint64_t{1} << 30;

class DecodeBudget;

// Bytes held from a budget until this is destroyed.
class DecodeReservation {
 public:
  DecodeReservation() = default;
  DecodeReservation(DecodeReservation&& other) noexcept;
  DecodeReservation& operator=(DecodeReservation&& other) noexcept;
  DecodeReservation(const DecodeReservation&) = delete;
  DecodeReservation& operator=(const DecodeReservation&) = delete;
  ~DecodeReservation();

  std::uint64_t bytes() const { return bytes_; }

 private:
  friend class DecodeBudget;
  DecodeReservation(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  void release();

  DecodeBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};

class DecodeBudget {
 public:
  // At most `capacity` bytes and `max_decodes` reservations held at once.
  explicit DecodeBudget(std::uint64_t capacity, std::uint64_t max_decodes = UINT64_MAX)
      : capacity_(capacity), max_decodes_(max_decodes == 0 ? 1 : max_decodes) {}

  // Holds `bytes` of the budget, waiting while other decodes hold too much
  // for them to fit or hold every place. Requests are served in arrival
  // order, so a large decode is not passed over forever by a stream of small
  // ones. Refused (an image error saying how much was asked for) when
  // `bytes` exceeds the whole budget.
  Result<DecodeReservation> reserve(std::uint64_t bytes);

  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t max_decodes() const { return max_decodes_; }
  std::uint64_t in_use() const;
  // The most bytes held at once since the budget was made or the peak was
  // last restarted: what the decodes of a stretch of work reserved beside
  // each other (a benchmark sets a build's memory against it).
  std::uint64_t peak_in_use() const;
  // Starts the peak over from the bytes held now.
  void restart_peak();
  // Reservations held now.
  std::uint64_t decodes() const;
  // Requests waiting for room.
  std::uint64_t waiting() const;

 private:
  friend class DecodeReservation;
  void give_back(std::uint64_t bytes);

  const std::uint64_t capacity_;
  const std::uint64_t max_decodes_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t in_use_ = 0;
  std::uint64_t peak_in_use_ = 0;
  std::uint64_t decodes_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// The budget every preview decode of this process draws from: the bytes
// above, one decode per core.
DecodeBudget& preview_decode_budget();

}  // namespace tovani::cache
