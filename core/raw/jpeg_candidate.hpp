#pragma once
// Checks that a byte range of a RAW file holds a JPEG we can decode: a
// start-of-image marker followed, before any scan, by an 8-bit baseline,
// extended or progressive frame header with 1 or 3 components.
#include <cstdint>
#include <optional>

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

// Checks the candidate and offers it to the choice; true when it was valid.
bool try_jpeg_candidate(const ByteSource& source, std::optional<EmbeddedPreview>& chosen, std::uint64_t offset,
                        std::uint64_t length, std::optional<std::uint8_t> orientation);

}  // namespace tovani::raw
