#include "bundle/jpeg_size.hpp"

namespace tovani::bundle {
namespace {

unsigned byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

unsigned be16(std::string_view b, std::size_t i) { return (byte_at(b, i) << 8) | byte_at(b, i + 1); }

// SOF0..SOF15 carry the frame size; C4 (DHT), C8 (JPG) and CC (DAC) share
// the range but are not frame headers.
bool is_frame_header(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::optional<PixelSize> jpeg_pixel_size(std::string_view bytes) {
  if (bytes.size() < 4 || byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  while (pos + 1 < bytes.size()) {
    if (byte_at(bytes, pos) != 0xFF) return std::nullopt;
    // Any number of 0xFF fill bytes may precede a marker.
    while (pos < bytes.size() && byte_at(bytes, pos) == 0xFF) ++pos;
    if (pos >= bytes.size()) return std::nullopt;
    const unsigned marker = byte_at(bytes, pos++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length field
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;           // image data before any frame
    if (pos + 2 > bytes.size()) return std::nullopt;
    const unsigned length = be16(bytes, pos);
    if (length < 2) return std::nullopt;
    if (is_frame_header(marker)) {
      if (length < 7 || pos + 7 > bytes.size()) return std::nullopt;
      return PixelSize{be16(bytes, pos + 5), be16(bytes, pos + 3)};
    }
    pos += length;
  }
  return std::nullopt;
}

}  // namespace tovani::bundle
