#include "raw/jpeg_markers.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "util/byte_order.hpp"

namespace tovani::raw {
namespace {

using byte_order::be16;

// Fill and entropy-coded data are read this much at a time.
constexpr std::size_t kFillChunk = 256;
constexpr std::size_t kScanChunk = 64 * 1024;

bool has_no_segment(std::uint8_t code) { return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9); }

bool is_restart(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

constexpr std::string_view kExifPrefix{"Exif\0\0", 6};

}  // namespace

bool is_jpeg_frame_marker(std::uint8_t code) {
  // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

JpegMarkerWalk::JpegMarkerWalk(const ByteSource& source, std::uint64_t offset, std::uint64_t end)
    : source_(source), end_(std::min(end, source.size())), position_(offset) {
  std::array<std::uint8_t, 2> soi{};
  started_ = read(offset, soi) && soi[0] == 0xFF && soi[1] == 0xD8;
  if (started_) position_ = offset + 2;
}

bool JpegMarkerWalk::read(std::uint64_t at, std::span<std::uint8_t> out) const {
  if (at > end_ || out.size() > end_ - at) return false;
  return !source_.read_exact(at, out);
}

std::optional<JpegMarker> JpegMarkerWalk::next() {
  if (!started_) return std::nullopt;
  std::array<std::uint8_t, 2> head{};
  if (!read(position_, head) || head[0] != 0xFF) return std::nullopt;
  std::uint8_t code = head[1];
  std::uint64_t code_at = position_ + 1;
  // Fill: any number of further 0xFF bytes, read a chunk at a time and each
  // once.
  if (code == 0xFF) {
    std::array<std::uint8_t, kFillChunk> fill{};
    for (std::uint64_t at = position_ + 2;;) {
      const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(fill.size(), room_after(at)));
      if (room == 0) return std::nullopt;
      const auto chunk = std::span(fill).first(room);
      if (!read(at, chunk)) return std::nullopt;
      const auto found = std::find_if(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0xFF; });
      at += static_cast<std::uint64_t>(found - chunk.begin());
      if (found != chunk.end()) {
        code = *found;
        code_at = at;
        break;
      }
    }
  }
  position_ = code_at + 1;
  JpegMarker marker{code, position_, 0};
  if (has_no_segment(code)) return marker;
  std::array<std::uint8_t, 2> length{};
  if (!read(position_, length)) return std::nullopt;
  marker.length = be16(length.data());
  if (marker.length < 2) return std::nullopt;
  return marker;
}

bool JpegMarkerWalk::skip_segment(const JpegMarker& marker) {
  if (marker.length > room_after(marker.position)) return false;
  position_ = marker.position + marker.length;
  return true;
}

bool JpegMarkerWalk::read_segment(const JpegMarker& marker, std::span<std::uint8_t> out) const {
  return read(marker.position, out);
}

std::optional<std::uint64_t> JpegMarkerWalk::skip_scan_data() {
  if (chunk_.empty()) chunk_.resize(kScanChunk);
  const std::uint64_t start = position_;
  // Set while the last byte of the previous chunk was an 0xFF.
  bool after_ff = false;
  // Chunks start small and double: a short scan costs a short read, and
  // what is read past the marker (read again by the walk) never exceeds
  // what the scan itself held plus the first chunk.
  std::size_t chunk_size = kFillChunk;
  for (std::uint64_t at = position_;; chunk_size = std::min(chunk_size * 2, chunk_.size())) {
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, room_after(at)));
    if (room == 0) return std::nullopt;
    const auto chunk = std::span(chunk_).first(room);
    if (!read(at, chunk)) return std::nullopt;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (!after_ff) {
        const void* ff = std::memchr(chunk.data() + i, 0xFF, chunk.size() - i);
        if (ff == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - chunk.data());
        after_ff = true;
        continue;
      }
      const std::uint8_t b = chunk[i];
      if (b == 0xFF) continue;  // fill before a marker
      after_ff = false;
      if (b == 0x00 || is_restart(b)) continue;  // a stuffed 0xFF, or a restart marker inside the data
      // A marker ends the data: the walk resumes at its last 0xFF.
      position_ = at + i - 1;
      return position_ - start;
    }
    at += chunk.size();
  }
}

bool JpegMarkerWalk::resync() {
  // Where next() failed it either left the position on a byte that is not
  // 0xFF or moved it past the code, so the search always moves on.
  if (!started_ || room_after(position_) == 0) return false;
  return skip_scan_data().has_value();
}

std::optional<JpegFrameHeader> find_jpeg_frame_header(const ByteSource& source, std::uint64_t offset,
                                                      std::uint64_t end, int max_markers) {
  JpegMarkerWalk walk(source, offset, end);
  for (int markers = 0; markers < max_markers; ++markers) {
    const auto marker = walk.next();
    if (!marker || marker->code == 0x00 || marker->code == 0xD9 || marker->code == 0xDA) {
      return std::nullopt;  // no frame before the scan
    }
    if (marker->length == 0) continue;
    if (is_jpeg_frame_marker(marker->code)) {
      std::array<std::uint8_t, 8> segment{};  // length, then the frame header's first six bytes
      if (!walk.read_segment(*marker, segment)) return std::nullopt;
      return JpegFrameHeader{marker->code, marker->position, marker->length, segment[2], be16(&segment[3]),
                             be16(&segment[5]), segment[7]};
    }
    if (!walk.skip_segment(*marker)) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_jpeg_exif_block(const ByteSource& source) {
  JpegMarkerWalk walk(source, 0, source.size());
  for (int markers = 0; markers < kMaxJpegHeaderMarkers; ++markers) {
    const auto marker = walk.next();
    if (!marker || marker->code == 0x00 || marker->code == 0xD9 || marker->code == 0xDA) return std::nullopt;
    if (marker->length == 0) continue;
    if (marker->code == 0xE1 && marker->length >= 2 + kExifPrefix.size()) {
      std::vector<std::uint8_t> segment(marker->length);
      if (!walk.read_segment(*marker, segment)) return std::nullopt;
      if (std::memcmp(segment.data() + 2, kExifPrefix.data(), kExifPrefix.size()) == 0) {
        segment.erase(segment.begin(), segment.begin() + 2 + static_cast<std::ptrdiff_t>(kExifPrefix.size()));
        return segment;
      }
    }
    if (!walk.skip_segment(*marker)) return std::nullopt;
  }
  return std::nullopt;
}

bool JpegLayout::progressive() const {
  return frame.marker == 0xC2 || frame.marker == 0xC6 || frame.marker == 0xCA || frame.marker == 0xCE;
}

bool JpegLayout::buffers_whole_frame() const { return progressive() || first_scan_components < frame.components; }

std::uint64_t JpegLayout::coefficient_bytes() const {
  std::uint64_t max_h = 1;
  std::uint64_t max_v = 1;
  for (const JpegComponent& c : components) {
    max_h = std::max<std::uint64_t>(max_h, c.horizontal);
    max_v = std::max<std::uint64_t>(max_v, c.vertical);
  }
  const auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
  const auto round_up = [&](std::uint64_t a, std::uint64_t b) { return ceil_div(a, b) * b; };
  constexpr std::uint64_t kBlockBytes = 64 * 2;
  std::uint64_t bytes = 0;
  for (const JpegComponent& c : components) {
    const std::uint64_t h = std::max<std::uint64_t>(c.horizontal, 1);
    const std::uint64_t v = std::max<std::uint64_t>(c.vertical, 1);
    const std::uint64_t blocks_wide = ceil_div(std::uint64_t{frame.width} * h, max_h * 8);
    const std::uint64_t blocks_high = ceil_div(std::uint64_t{frame.height} * v, max_v * 8);
    bytes += round_up(blocks_wide, h) * round_up(blocks_high, v) * kBlockBytes;
  }
  return bytes;
}

std::optional<JpegLayout> read_jpeg_layout(const ByteSource& input, std::uint32_t max_scans) {
  // Segment headers are small reads close together; the scan data goes
  // past the cache in large chunks.
  const CachedSource source(input);
  JpegMarkerWalk walk(source, 0, source.size());
  JpegLayout layout;
  bool have_frame = false;
  while (layout.scans <= max_scans) {
    auto marker = walk.next();
    // Decoders pass over stray bytes between segments (with a warning);
    // so does this walk, to the next marker, every byte read once.
    while ((!marker || marker->code == 0x00) && walk.bytes_left() > 0 && walk.resync()) marker = walk.next();
    if (!marker || marker->code == 0xD9 || marker->code == 0x00) break;
    if (marker->length == 0) continue;
    if (is_jpeg_frame_marker(marker->code) && !have_frame) {
      std::array<std::uint8_t, 2 + 6 + 3 * 255> segment{};
      const auto wanted = std::span(segment).first(std::min<std::size_t>(marker->length, segment.size()));
      if (wanted.size() < 8 || !walk.read_segment(*marker, wanted)) return std::nullopt;
      layout.frame = JpegFrameHeader{marker->code, marker->position, marker->length, segment[2], be16(&segment[3]),
                                     be16(&segment[5]), segment[7]};
      const std::size_t listed = std::min<std::size_t>(layout.frame.components, (wanted.size() - 8) / 3);
      for (std::size_t i = 0; i < listed; ++i) {
        const std::uint8_t factors = segment[8 + 3 * i + 1];
        layout.components.push_back({static_cast<std::uint8_t>(factors >> 4), static_cast<std::uint8_t>(factors & 15)});
      }
      have_frame = true;
    } else if (marker->code == 0xDA) {
      if (!have_frame) return std::nullopt;
      ++layout.scans;
      std::array<std::uint8_t, 3> head{};  // length, then the scan's component count
      if (layout.scans == 1 && walk.read_segment(*marker, head)) layout.first_scan_components = head[2];
      if (!walk.skip_segment(*marker)) break;
      const auto data = walk.skip_scan_data();
      // A file cut inside its first scan still holds the part before the cut.
      if (layout.scans == 1) layout.first_scan_bytes = data.value_or(walk.bytes_left());
      if (!data) break;
      continue;
    }
    if ((marker->code >= 0xE0 && marker->code <= 0xEF) || marker->code == 0xFE) {
      layout.metadata_segment_bytes += marker->length;
    }
    if (!walk.skip_segment(*marker)) break;
  }
  if (!have_frame) return std::nullopt;
  return layout;
}

}  // namespace tovani::raw
