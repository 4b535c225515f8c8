#pragma once
// What an inspection of a RAW file yields: its camera metadata and where
// the best JPEG the camera embedded lies.
#include <cstdint>
#include <optional>

#include "raw/metadata.hpp"

namespace tovani::raw {

struct EmbeddedPreview {
  std::uint64_t offset = 0;  // the JPEG's start-of-image marker in the file
  std::uint64_t length = 0;  // bytes from offset holding the whole JPEG (may run past its end)
  std::uint32_t width = 0;   // from the JPEG frame header
  std::uint32_t height = 0;
  std::optional<std::uint8_t> orientation;  // 1 to 8, when known for this JPEG

  friend bool operator==(const EmbeddedPreview&, const EmbeddedPreview&) = default;
};

struct RawInfo {
  RawMetadata metadata;
  std::optional<EmbeddedPreview> preview;

  friend bool operator==(const RawInfo&, const RawInfo&) = default;
};

// The one choice rule of every walker, applied as each valid candidate is
// found: the larger pixel area wins, then the larger length; on a complete
// tie the earlier candidate stays.
void offer_preview(std::optional<EmbeddedPreview>& chosen, const EmbeddedPreview& candidate);

}  // namespace tovani::raw
