#include "raw/jpeg_candidate.hpp"

#include <algorithm>
#include <array>

#include "util/byte_order.hpp"

namespace tovani::raw {
namespace {

// Reads bytes of the candidate only: [begin, end) is the candidate's range.
class CandidateReader {
 public:
  CandidateReader(const ByteSource& source, std::uint64_t end) : source_(source), end_(end) {}
  bool read(std::uint64_t position, std::span<std::uint8_t> out) const {
    if (position > end_ || out.size() > end_ - position) return false;
    return !source_.read_exact(position, out);
  }
  std::uint64_t end() const { return end_; }

 private:
  const ByteSource& source_;
  std::uint64_t end_;
};

using byte_order::be16;

bool is_accepted_frame(std::uint8_t marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }

// Lossless, hierarchical and arithmetic-coded frames: not decodable as a preview.
bool is_rejected_frame(std::uint8_t marker) {
  switch (marker) {
    case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
      return true;
    default:
      return false;
  }
}

// Skips the 0xFF fill bytes before a marker code and returns that code,
// leaving `position` after it. Fill is read in chunks so a long run costs
// few reads; it never passes the candidate's end.
std::optional<std::uint8_t> skip_fill_bytes(const CandidateReader& reader, std::uint64_t& position) {
  std::array<std::uint8_t, 256> chunk{};
  std::size_t want = 1;  // nearly always the code follows at once
  while (position < reader.end()) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(want, reader.end() - position));
    want = chunk.size();
    if (!reader.read(position, std::span(chunk.data(), size))) return std::nullopt;
    for (std::size_t i = 0; i < size; ++i) {
      if (chunk[i] != 0xFF) {
        position += i + 1;
        return chunk[i];
      }
    }
    position += size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<EmbeddedPreview> check_jpeg_candidate(const ByteSource& source, std::uint64_t offset,
                                                    std::uint64_t length, std::optional<std::uint8_t> orientation) {
  if (length < kMinEmbeddedJpegLength || length > kMaxEmbeddedJpegLength) return std::nullopt;
  const std::uint64_t end = offset + length;
  if (end < offset || end > source.size() || offset + 2 > source.size()) return std::nullopt;
  const CandidateReader reader(source, end);

  std::array<std::uint8_t, 2> soi{};
  if (!reader.read(offset, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;

  std::uint64_t position = offset + 2;
  for (int markers = 0; markers < kMaxJpegMarkersScanned; ++markers) {
    std::array<std::uint8_t, 1> byte{};
    if (!reader.read(position, byte) || byte[0] != 0xFF) return std::nullopt;
    ++position;
    const auto marker_or_none = skip_fill_bytes(reader, position);
    if (!marker_or_none) return std::nullopt;
    const std::uint8_t marker = *marker_or_none;
    if (marker == 0x00 || marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;          // markers without a length
    if (is_rejected_frame(marker)) return std::nullopt;

    std::array<std::uint8_t, 2> length_bytes{};
    if (!reader.read(position, length_bytes)) return std::nullopt;
    const std::uint16_t segment_length = be16(length_bytes.data());
    if (is_accepted_frame(marker)) {
      if (segment_length < 8 || segment_length > reader.end() - position) return std::nullopt;
      std::array<std::uint8_t, 6> frame{};
      if (!reader.read(position + 2, frame)) return std::nullopt;
      const std::uint8_t precision = frame[0];
      const std::uint16_t height = be16(&frame[1]);
      const std::uint16_t width = be16(&frame[3]);
      const std::uint8_t components = frame[5];
      if (precision != 8 || height == 0 || width == 0 || (components != 1 && components != 3)) return std::nullopt;
      return EmbeddedPreview{offset, length, width, height, orientation};
    }
    if (segment_length < 2 || segment_length > reader.end() - position) return std::nullopt;
    position += segment_length;
  }
  return std::nullopt;
}

bool try_jpeg_candidate(const ByteSource& source, std::optional<EmbeddedPreview>& chosen, std::uint64_t offset,
                        std::uint64_t length, std::optional<std::uint8_t> orientation) {
  const auto preview = check_jpeg_candidate(source, offset, length, orientation);
  if (!preview) return false;
  offer_preview(chosen, *preview);
  return true;
}

void offer_preview(std::optional<EmbeddedPreview>& chosen, const EmbeddedPreview& candidate) {
  if (!chosen) {
    chosen = candidate;
    return;
  }
  const std::uint64_t area = std::uint64_t{candidate.width} * candidate.height;
  const std::uint64_t chosen_area = std::uint64_t{chosen->width} * chosen->height;
  if (area > chosen_area || (area == chosen_area && candidate.length > chosen->length)) chosen = candidate;
}

}  // namespace tovani::raw
