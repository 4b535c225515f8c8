#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovani::bundle {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The frame size of a JPEG from its first frame header, without decoding.
// Nothing when the bytes are not a JPEG or end before a frame header.
std::optional<PixelSize> jpeg_pixel_size(std::string_view bytes);

}  // namespace tovani::bundle
