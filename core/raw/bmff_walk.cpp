/*
 * Reads metadata and preview candidates from a file built of nested size-and-type boxes.
 * walk_bmff_boxes scans the top level: a uuid box carrying kPreviewUuid has its payload walked,
 * and inside "moov" a uuid box carrying kMetadataUuid is walked too, while each "trak" offers the
 * first sample of its track. Payload walks parse CMT1/CMT2 blocks as TIFF metadata and scan
 * PRVW/THMB boxes for an embedded JPEG. Every candidate goes to one PreviewChoice, whose pick is
 * taken only after the whole walk. Every box range comes from BoxIterator, which keeps it inside
 * its parent and the file.
 */
#include "raw/bmff_walk.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "raw/jpeg_candidate.hpp"
#include "raw/tiff_walk.hpp"
#include "util/byte_order.hpp"

namespace tovani::raw {
namespace {

using byte_order::be32;
using byte_order::be64;
using byte_order::read16;
using byte_order::read32;

// Preview container at top level, metadata container inside "moov".
constexpr std::array<std::uint8_t, 16> kPreviewUuid{0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                                    0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
constexpr std::array<std::uint8_t, 16> kMetadataUuid{0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                     0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

// A half-open byte range [body, end) of the source plus the box's four type characters, which
// carry no terminator.
struct Box {
  std::array<char, 4> type{};
  std::uint64_t body = 0;  // first byte after the header
  std::uint64_t end = 0;   // one past the last byte

  // Compares only the four characters of the literal, not its terminating nul.
  bool is(const char (&name)[5]) const { return std::memcmp(type.data(), name, 4) == 0; }
  // Cannot underflow: read_header only yields boxes whose end lies at least a header's length past
  // their start.
  std::uint64_t body_size() const { return end - body; }
};

// Iterates the boxes of a parent range [start, end), at most 256; a header
// that breaks a rule ends the walk of that parent.
class BoxIterator {
 public:
  // Clamping to the source size means a parent that claims more bytes than the file holds is
  // walked only up to the file's end.
  BoxIterator(const ByteSource& source, std::uint64_t start, std::uint64_t end)
      : source_(source), position_(start), end_(std::min(end, source.size())) {}

  // After a malformed header done_ stays set, so later calls return nothing instead of reading the
  // same bad bytes again.
  std::optional<Box> next() {
    if (done_ || count_ >= kMaxBoxesPerParent) return std::nullopt;
    auto box = read_header();
    if (!box) {
      done_ = true;
      return std::nullopt;
    }
    ++count_;
    // Jumping to the box's end skips its children; callers walk those with an iterator of their
    // own.
    position_ = box->end;
    if (box->end >= end_) done_ = true;  // nothing can follow a box that fills the parent
    return box;
  }

 private:
  std::optional<Box> read_header() const {
    // A start past the clamped end is possible (an offset added to a short box), and checking it
    // first keeps end_ - position_ from wrapping around.
    if (position_ > end_ || end_ - position_ < 8) return std::nullopt;
    std::array<std::uint8_t, 16> header{};
    // As at every call here, a true result from read_exact means the bytes could not be read.
    if (source_.read_exact(position_, std::span(header.data(), 8))) return std::nullopt;
    Box box;
    std::memcpy(box.type.data(), header.data() + 4, 4);
    const std::uint32_t size = be32(header.data());
    const std::uint64_t room = end_ - position_;
    // Size 0 means the box runs to the end of its parent.
    if (size == 0) {
      box.body = position_ + 8;
      box.end = end_;
    } else if (size == 1) {
      if (room < 16 || source_.read_exact(position_ + 8, std::span(header.data() + 8, 8))) return std::nullopt;
      const std::uint64_t large = be64(header.data() + 8);
      if (large < 16 || large > room) return std::nullopt;
      box.body = position_ + 16;
      box.end = position_ + large;
    } else {
      // Sizes 2 to 7 would end inside the header itself, and a size beyond the room left would
      // leave the parent, so either ends the walk.
      if (size < 8 || size > room) return std::nullopt;
      box.body = position_ + 8;
      box.end = position_ + size;
    }
    return box;
  }

  const ByteSource& source_;
  std::uint64_t position_;
  std::uint64_t end_;
  int count_ = 0;
  bool done_ = false;
};

// The first 16 bytes of a uuid box's body are its identifier; the payload starts after them.
bool has_uuid(const ByteSource& source, const Box& box, const std::array<std::uint8_t, 16>& uuid) {
  if (!box.is("uuid") || box.body_size() < 16) return false;
  std::array<std::uint8_t, 16> id{};
  return !source.read_exact(box.body, id) && id == uuid;
}

// Only the first match counts, and a malformed sibling before it hides it.
std::optional<Box> first_child(const ByteSource& source, const Box& parent, const char (&name)[5]) {
  BoxIterator children(source, parent.body, parent.end);
  while (auto child = children.next()) {
    if (child->is(name)) return child;
  }
  return std::nullopt;
}

// The first sample of a track: the first chunk offset and first sample size.
void walk_sample_table(const ByteSource& source, const Box& stbl, PreviewChoice& previews) {
  // A later box of the same kind overwrites an earlier value.
  std::optional<std::uint64_t> offset, size;
  BoxIterator children(source, stbl.body, stbl.end);
  while (auto box = children.next()) {
    std::array<std::uint8_t, 16> body{};
    const auto body_size = box->body_size();
    const auto read_body = [&](std::size_t n) {
      return body_size >= n && !source.read_exact(box->body, std::span(body.data(), n));
    };
    // After 4 bytes of version and flags come the entry count and then the first 64-bit chunk
    // offset; a count of zero leaves the offset unset.
    if (box->is("co64")) {
      if (read_body(16) && be32(&body[4]) != 0) offset = be64(&body[8]);
    } else if (box->is("stco")) {
      // The same layout with a 32-bit offset.
      if (read_body(12) && be32(&body[4]) != 0) offset = be32(&body[8]);
    } else if (box->is("stsz")) {
      if (!read_body(12)) continue;
      // A nonzero value at 4 is one size shared by every sample; when it is zero, the sample count
      // sits at 8 and the first sample's own size at 12.
      if (const std::uint32_t fixed = be32(&body[4]); fixed != 0) {
        size = fixed;
      } else if (be32(&body[8]) != 0 && body_size >= 16 && !source.read_exact(box->body + 12, std::span(&body[12], 4))) {
        size = be32(&body[12]);
      }
    }
  }
  // A track offers a preview only when both halves were found.
  if (offset && size) previews.offer(*offset, *size, std::nullopt);
}

// Takes the first mdia, then its first minf, then that one's first stbl; a missing level ends the
// track quietly.
void walk_track(const ByteSource& source, const Box& trak, PreviewChoice& previews) {
  const auto mdia = first_child(source, trak, "mdia");
  if (!mdia) return;
  const auto minf = first_child(source, *mdia, "minf");
  if (!minf) return;
  const auto stbl = first_child(source, *minf, "stbl");
  if (!stbl) return;
  walk_sample_table(source, *stbl, previews);
}

// The body is read only up to kMaxCmtBlockBytes. The reader's summary is the base and the local
// IFD0 parse is offered to it second; the result then goes to fill_missing_metadata with the
// caller's metadata as the target.
void read_cmt_block(const ByteSource& source, const Box& box, const ExifReader& reader, RawMetadata& metadata) {
  const auto block = read_file_range(source, box.body, box.body_size(), kMaxCmtBlockBytes);
  if (!block) return;
  RawMetadata from_reader;
  if (auto parsed = reader.read_tiff_block(*block)) from_reader = summarize_exif(*parsed);
  // A TIFF header needs 8 bytes, hence the size check before looking at it.
  const bool tiff_header = block->size() > 7 && has_standard_tiff_header(*block);
  if (tiff_header) fill_missing_metadata(from_reader, parse_cmt_ifd0(*block));
  fill_missing_metadata(metadata, from_reader);
}

// Only the first kPreviewBoxSearchBytes of the body are searched for the JPEG start-of-image
// marker followed by another marker; the candidate runs from that match to the box's end.
void read_preview_box(const ByteSource& source, const Box& box, PreviewChoice& previews) {
  if (box.body_size() < 16) return;
  const auto head = read_file_range(source, box.body, std::min(box.body_size(), kPreviewBoxSearchBytes),
                                    kPreviewBoxSearchBytes);
  if (!head) return;
  for (std::size_t i = 0; i + 3 <= head->size(); ++i) {
    if ((*head)[i] == 0xFF && (*head)[i + 1] == 0xD8 && (*head)[i + 2] == 0xFF) {
      const std::uint64_t start = box.body + i;
      previews.offer(start, box.end - start, std::nullopt);
      return;
    }
  }
}

// A later occurrence of a tag replaces an earlier one only when it can be
// shown: an unusable value does not erase a usable one.
void replace_if_present(std::optional<std::string>& target, std::optional<std::string> value) {
  if (value) target = std::move(value);
}

}  // namespace

// A first byte of 'I' selects little-endian and any other byte big-endian; the IFD offset at 4
// counts from the block's start, so offset 8 puts the count at 8 and entry i at 10 + 12 * i.
RawMetadata parse_cmt_ifd0(std::span<const std::uint8_t> block) {
  RawMetadata out;
  if (block.size() <= 7) return out;
  const bool little = block[0] == 'I';
  const std::uint64_t ifd = read32(block.data() + 4, little);
  // Held in 64 bits, so adding to a 32-bit offset cannot wrap.
  if (ifd + 2 > block.size()) return out;
  const std::uint32_t count = std::min<std::uint32_t>(read16(block.data() + ifd, little), kMaxIfdEntries);

  // Values lie inside the block, at offsets counted from its start.
  const MemorySource source(block);
  const IfdReadOptions options{little, 0, kMaxCmtValueBytes};
  std::string make, model;
  std::optional<std::string> date_time, date_time_original, exposure, f_number, focal_length, iso;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = ifd + 2 + std::uint64_t{i} * 12;
    // The first entry that runs past the block ends the loop; later entries are not read.
    if (at + 12 > block.size()) break;
    const IfdEntry entry = decode_ifd_entry(block.data() + at, little);
    switch (entry.tag) {
      // An unreadable later entry keeps the make or model read before it.
      case exif_tag::make: make = entry_text(source, entry, options).value_or(make); break;
      case exif_tag::model: model = entry_text(source, entry, options).value_or(model); break;
      case exif_tag::orientation:
        if (auto o = entry_orientation(source, entry, options)) out.orientation = o;
        break;
      case exif_tag::date_time:
        if (auto t = entry_text(source, entry, options)) replace_if_present(date_time, normalize_exif_datetime(*t));
        break;
      case exif_tag::date_time_original:
        if (auto t = entry_text(source, entry, options)) {
          replace_if_present(date_time_original, normalize_exif_datetime(*t));
        }
        break;
      case exif_tag::exposure_time:
        replace_if_present(exposure, entry_rational_text(source, entry, options, format_exposure));
        break;
      case exif_tag::f_number:
        replace_if_present(f_number, entry_rational_text(source, entry, options, format_f_number));
        break;
      case exif_tag::focal_length:
        replace_if_present(focal_length, entry_rational_text(source, entry, options, format_focal_length));
        break;
      case exif_tag::iso:
        // Any readable later ISO entry replaces an earlier one.
        if (auto n = entry_first_number(source, entry, options)) iso = format_iso(*n);
        break;
      default: break;
    }
  }
  out.camera = merge_camera_name(make, model);
  out.exif = join_summary(focal_length, f_number, exposure, iso);
  // The original capture time wins; DateTime serves only when it is absent.
  out.taken_at = date_time_original ? date_time_original : date_time;
  return out;
}

// Only CMT1, CMT2, PRVW and THMB boxes are read; every other box in the range is passed over.
void walk_cr3_payload(const ByteSource& source, std::uint64_t start, std::uint64_t end, const ExifReader& reader,
                      RawMetadata& metadata, PreviewChoice& previews) {
  BoxIterator children(source, start, end);
  while (auto box = children.next()) {
    if (box->is("CMT1") || box->is("CMT2")) {
      read_cmt_block(source, *box, reader, metadata);
    } else if (box->is("PRVW") || box->is("THMB")) {
      read_preview_box(source, *box, previews);
    }
  }
}

RawInfo walk_bmff_boxes(const ByteSource& source, const ExifReader& reader) {
  RawInfo info;
  PreviewChoice previews(source);
  BoxIterator top(source, 0, source.size());
  while (auto box = top.next()) {
    if (has_uuid(source, *box, kPreviewUuid)) {
      walk_cr3_payload(source, box->body + 16, box->end, reader, info.metadata, previews);
      // The same box is walked a second time from 8 bytes further in, when its body holds at least
      // 24 bytes; both walks feed the same metadata and the same PreviewChoice.
      if (box->body_size() >= 24) walk_cr3_payload(source, box->body + 24, box->end, reader, info.metadata, previews);
    } else if (box->is("moov")) {
      BoxIterator children(source, box->body, box->end);
      while (auto child = children.next()) {
        if (has_uuid(source, *child, kMetadataUuid)) {
          walk_cr3_payload(source, child->body + 16, child->end, reader, info.metadata, previews);
        } else if (child->is("trak")) {
          walk_track(source, *child, previews);
        }
      }
    }
  }
  // Chosen only after every box was walked, so no candidate is missed for being offered late.
  info.preview = previews.chosen();
  return info;
}

}  // namespace tovani::raw
