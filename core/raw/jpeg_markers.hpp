#pragma once
// The one walk over a JPEG's markers. The size reader of the folder scan,
// the check of the JPEGs embedded in RAW files, the EXIF reader (which
// takes only the Exif segment out of a JPEG) and the decoder's look at the
// scans before decoding all walk with it.
//
// Every byte is read at most once per walk: runs of 0xFF fill and
// entropy-coded data are read in chunks, segments are skipped by their
// length, so the work is linear in the file whatever it holds.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raw/byte_source.hpp"

namespace tovani::raw {

// One marker as the walk met it.
struct JpegMarker {
  std::uint8_t code = 0;
  std::uint64_t position = 0;  // just past the code: a segment's length field
  std::uint16_t length = 0;    // a segment's length as stored (at least 2); 0 for a marker without segment
};

// Walks the markers of the JPEG whose start-of-image marker (0xFF 0xD8)
// stands at `offset`, reading nothing at or past `end`.
class JpegMarkerWalk {
 public:
  JpegMarkerWalk(const ByteSource& source, std::uint64_t offset, std::uint64_t end);

  // False when the start-of-image marker is missing.
  bool started() const { return started_; }

  // The next marker, any fill bytes before its code skipped. None when a
  // byte other than 0xFF stands where a marker should, when the bytes run
  // out, when a segment's length field is below 2, or when a read fails.
  // Codes 0x00, 0x01, 0xD0 to 0xD9 have no segment; every other code has
  // one, which the caller reads or skips before asking for the next.
  std::optional<JpegMarker> next();

  // Moves past the segment of `marker`; false when it runs past the end.
  bool skip_segment(const JpegMarker& marker);

  // Reads `out.size()` bytes of the segment of `marker` from its start
  // (the length field); false when they are not all inside the end.
  bool read_segment(const JpegMarker& marker, std::span<std::uint8_t> out) const;

  // After a start-of-scan segment: moves past the entropy-coded data and
  // its restart markers to the marker that ends it. Returns the number of
  // data bytes passed; none when the data runs to the end.
  std::optional<std::uint64_t> skip_scan_data();

  // Moves on from a place where no marker stood to the next marker (one
  // that is not a stuffed byte or a restart); false when none follows.
  bool resync();

  std::uint64_t position() const { return position_; }
  std::uint64_t bytes_left() const { return room_after(position_); }

 private:
  bool read(std::uint64_t at, std::span<std::uint8_t> out) const;
  std::uint64_t room_after(std::uint64_t at) const { return at < end_ ? end_ - at : 0; }

  const ByteSource& source_;
  std::uint64_t end_;
  std::uint64_t position_;
  bool started_ = false;
  std::vector<std::uint8_t> chunk_;
};

// Markers a JPEG may carry before its picture: application blocks (an ICC
// profile split over hundreds), tables, comments. A file needing more than
// this is not a photo we know, and its metadata is not looked for further.
inline constexpr int kMaxJpegHeaderMarkers = 1024;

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

bool is_jpeg_frame_marker(std::uint8_t code);

// Walks the JPEG at `offset` up to its first frame header and returns it.
// None when the start-of-image is missing, when the walk fails (see next()),
// when a scan, an end of image or the code 0x00 comes before any frame,
// when a segment runs past `end`, when the frame header's first eight bytes
// do not fit before `end`, or when more than `max_markers` markers (the
// frame's included) come first. The frame header's own values are not
// judged here.
std::optional<JpegFrameHeader> find_jpeg_frame_header(const ByteSource& source, std::uint64_t offset,
                                                      std::uint64_t end, int max_markers);

// The TIFF block of the JPEG's first APP1 "Exif" segment (what follows
// "Exif\0\0"), read from the segments before the first scan, within the
// first kMaxJpegHeaderMarkers markers; the picture data is never read. None
// when there is none, or the walk fails before one is found.
std::optional<std::vector<std::uint8_t>> read_jpeg_exif_block(const ByteSource& source);

// Sampling factors of one frame component.
struct JpegComponent {
  std::uint8_t horizontal = 1;
  std::uint8_t vertical = 1;
};

// What a decoder of the JPEG will meet: its frame and its scans.
struct JpegLayout {
  JpegFrameHeader frame;
  std::vector<JpegComponent> components;
  // Start-of-scan markers met; counting stops at one past the limit asked for.
  std::uint32_t scans = 0;
  // Components of the first scan; fewer than the frame's means one scan per
  // component, which a decoder buffers like a progressive frame.
  std::uint8_t first_scan_components = 0;
  // Entropy-coded bytes of the first scan that are in the file.
  std::uint64_t first_scan_bytes = 0;
  // Bytes of the application segments (EXIF, XMP, ICC profile, IPTC,
  // Adobe) and comments: a decoder that keeps metadata holds them in
  // memory, however many there are.
  std::uint64_t metadata_segment_bytes = 0;

  bool progressive() const;
  // Whether a decoder must hold the whole frame's coefficients before it
  // can put out a row.
  bool buffers_whole_frame() const;
  // Those coefficients in bytes: 64 16-bit values per 8 x 8 block of each
  // component, the blocks of each component rounded up to whole units of
  // its sampling factors.
  std::uint64_t coefficient_bytes() const;
};

// Walks the whole JPEG (frame, every scan, up to its end of image or the
// end of the file), counting scans up to `max_scans` + 1. None when it has
// no start-of-image or no frame header before its first scan.
std::optional<JpegLayout> read_jpeg_layout(const ByteSource& source, std::uint32_t max_scans);

}  // namespace tovani::raw
