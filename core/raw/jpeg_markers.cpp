#include "raw/jpeg_markers.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "util/byte_order.hpp"

namespace tovani::raw {
namespace {

using byte_order::be16;

// Reads inside [.., end) of the source only.
class BoundedReader {
 public:
  BoundedReader(const ByteSource& source, std::uint64_t end) : source_(source), end_(std::min(end, source.size())) {}
  bool read(std::uint64_t position, std::span<std::uint8_t> out) const {
    if (position > end_ || out.size() > end_ - position) return false;
    return !source_.read_exact(position, out);
  }
  std::uint64_t room_after(std::uint64_t position) const { return position < end_ ? end_ - position : 0; }

 private:
  const ByteSource& source_;
  std::uint64_t end_;
};

bool is_frame_header(std::uint8_t code) {
  // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool is_standalone(std::uint8_t code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD8); }

// The marker code at `position` (an 0xFF byte, at most kMaxJpegFillBytes
// further 0xFF bytes, then the code); moves `position` past the code.
std::optional<std::uint8_t> read_marker_code(const BoundedReader& reader, std::uint64_t& position) {
  std::array<std::uint8_t, 2> head{};
  if (!reader.read(position, head) || head[0] != 0xFF) return std::nullopt;
  if (head[1] != 0xFF) {
    position += 2;
    return head[1];
  }
  // head[1] was the first fill byte; the code must come within the budget.
  std::array<std::uint8_t, kMaxJpegFillBytes> fill{};
  const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(fill.size(), reader.room_after(position + 2)));
  const auto chunk = std::span(fill).first(room);
  if (!reader.read(position + 2, chunk)) return std::nullopt;
  const auto code = std::find_if(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0xFF; });
  if (code == chunk.end()) return std::nullopt;
  position += 2 + static_cast<std::uint64_t>(code - chunk.begin()) + 1;
  return *code;
}

}  // namespace

std::optional<JpegFrameHeader> find_jpeg_frame_header(const ByteSource& source, std::uint64_t offset,
                                                      std::uint64_t end, int max_markers) {
  const BoundedReader reader(source, end);
  std::array<std::uint8_t, 2> soi{};
  if (!reader.read(offset, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;

  std::uint64_t position = offset + 2;
  for (int markers = 0; markers < max_markers; ++markers) {
    const auto code = read_marker_code(reader, position);
    if (!code || *code == 0x00 || *code == 0xD9 || *code == 0xDA) return std::nullopt;  // no frame before the scan
    if (is_standalone(*code)) continue;

    std::array<std::uint8_t, 8> segment{};  // length, then a frame header's first six bytes
    if (is_frame_header(*code)) {
      if (!reader.read(position, segment)) return std::nullopt;
      return JpegFrameHeader{*code, position, be16(&segment[0]), segment[2], be16(&segment[3]), be16(&segment[5]),
                             segment[7]};
    }
    const auto length_field = std::span(segment).first(2);
    if (!reader.read(position, length_field)) return std::nullopt;
    const std::uint16_t length = be16(length_field.data());
    if (length < 2 || length > reader.room_after(position)) return std::nullopt;
    position += length;
  }
  return std::nullopt;
}

}  // namespace tovani::raw
