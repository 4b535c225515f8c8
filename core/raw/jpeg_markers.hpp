#pragma once
// The one walk over a JPEG's markers, from its start-of-image marker to its
// first frame header. Both the size reader of the folder scan and the check
// of the JPEGs embedded in RAW files walk with it; they differ only in how
// many markers they allow and in which frames they accept.
#include <cstdint>
#include <optional>

#include "raw/byte_source.hpp"

namespace tovani::raw {

// 0xFF fill bytes allowed between a marker's 0xFF and its code. Encoders
// write none or a few; a run of megabytes is a damaged or hostile file, and
// without a budget every byte of it would be read.
inline constexpr std::uint64_t kMaxJpegFillBytes = 64;

// The first frame header (start of frame) of a JPEG.
struct JpegFrameHeader {
  std::uint8_t marker = 0;            // 0xC0 to 0xCF but 0xC4, 0xC8 and 0xCC
  std::uint64_t segment_start = 0;    // offset of the segment's length field
  std::uint16_t segment_length = 0;   // as stored: the length field and the header
  std::uint8_t precision = 0;         // bits per sample
  std::uint16_t height = 0;
  std::uint16_t width = 0;
  std::uint8_t components = 0;

  friend bool operator==(const JpegFrameHeader&, const JpegFrameHeader&) = default;
};

// Walks the JPEG whose start-of-image marker (0xFF 0xD8) stands at `offset`,
// reading nothing at or past `end`, and returns its first frame header. None
// when the start-of-image is missing, when a byte other than 0xFF stands
// where a marker should, when a marker has more than kMaxJpegFillBytes fill
// bytes, when a scan, an end of image or the code 0x00 comes before any
// frame, when a segment is shorter than its length field or runs past
// `end`, when the frame header itself does not fit before `end`, when more
// than `max_markers` markers (the frame's included) come first, or when a
// read fails. The frame header's own values are not judged here.
std::optional<JpegFrameHeader> find_jpeg_frame_header(const ByteSource& source, std::uint64_t offset,
                                                      std::uint64_t end, int max_markers);

}  // namespace tovani::raw
