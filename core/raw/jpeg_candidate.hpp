#pragma once
// Checks that a byte range of a RAW file holds a JPEG we can decode: a
// start-of-image marker followed, before any scan, by an 8-bit baseline,
// extended or progressive frame header with 1 or 3 components; and keeps
// the walk's choice among the candidates that pass.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "raw/byte_source.hpp"
#include "raw/raw_info.hpp"

namespace tovani::raw {

inline constexpr std::uint64_t kMinEmbeddedJpegLength = 16;
inline constexpr std::uint64_t kMaxEmbeddedJpegLength = 64ULL * 1024 * 1024;
inline constexpr int kMaxJpegMarkersScanned = 256;

// The preview this candidate makes, or none. Every read stays inside
// [offset, offset + length) and the source. A huge frame size is still a
// candidate here: the pixel budget is enforced where the JPEG is decoded.
std::optional<EmbeddedPreview> check_jpeg_candidate(const ByteSource& source, std::uint64_t offset,
                                                    std::uint64_t length, std::optional<std::uint8_t> orientation);

// The candidates one inspection finds and the preview chosen among them.
// A file may name the same bytes as a candidate thousands of times (every
// IFD, every track); each (offset, length) is checked once, and a repeat
// cannot change the choice, since the choice only moves to a strictly
// larger candidate.
class PreviewChoice {
 public:
  explicit PreviewChoice(const ByteSource& source) : source_(source) {}

  // Checks the candidate and offers it to the choice rule; true when it is
  // a usable JPEG.
  bool offer(std::uint64_t offset, std::uint64_t length, std::optional<std::uint8_t> orientation);

  const std::optional<EmbeddedPreview>& chosen() const { return chosen_; }

 private:
  const ByteSource& source_;
  std::optional<EmbeddedPreview> chosen_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, bool> checked_;
};

}  // namespace tovani::raw
