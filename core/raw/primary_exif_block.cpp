/*
 * Builds a small TIFF block that holds only the summary tags of a file's IFD0 and of the Exif IFD
 * that IFD0 points to. keep picks the first entry of each wanted tag and loads its value, and
 * BlockWriter emits bytes in the source's byte order. write_ifd lays out one directory and leaves
 * long values as pending fields. primary_exif_block fills those fields once it knows where each
 * value lands. The output is a header, then IFD0, then the Exif IFD when it has entries, then the
 * long values, with every offset counted from the block's first byte.
 */
#include "raw/primary_exif_block.hpp"

#include <algorithm>
#include <array>

#include "raw/exif_block.hpp"
#include "raw/tiff_walk.hpp"
#include "util/byte_order.hpp"

namespace tovani::raw {
namespace {

constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::array<std::uint16_t, 4> kIfd0Tags{exif_tag::make, exif_tag::model, exif_tag::orientation,
                                                 exif_tag::date_time};
constexpr std::array<std::uint16_t, 5> kExifTags{exif_tag::exposure_time, exif_tag::f_number, exif_tag::iso,
                                                 exif_tag::date_time_original, exif_tag::focal_length};

struct KeptEntry {
  IfdEntry entry;
  std::vector<std::uint8_t> value;
};

// The first entry of each wanted tag, in the directory's order, with its value.
template <std::size_t N>
std::vector<KeptEntry> keep(const ByteSource& file, const Ifd& ifd, const std::array<std::uint16_t, N>& tags,
                            const IfdReadOptions& options) {
  std::vector<KeptEntry> kept;
  std::vector<std::uint16_t> seen;
  for (const IfdEntry& entry : ifd.entries) {
    if (std::find(tags.begin(), tags.end(), entry.tag) == tags.end()) continue;
    // A tag is marked seen before its value is loaded. So when the first entry's value cannot be
    // read, the tag is left out, even if a later duplicate could have been read.
    if (std::find(seen.begin(), seen.end(), entry.tag) != seen.end()) continue;
    seen.push_back(entry.tag);
    if (auto value = load_entry_value(file, entry, options)) kept.push_back({entry, std::move(*value)});
  }
  return kept;
}

// Writes TIFF structures in one byte order.
class BlockWriter {
 public:
  explicit BlockWriter(bool little) : little_(little) {}
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  void put16(std::uint16_t v) { put(v, 2); }
  void put32(std::uint32_t v) { put(v, 4); }
  void set32(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes_[at + i] = byte_of(v, i, 4);
  }

 private:
  std::uint8_t byte_of(std::uint32_t v, std::size_t i, std::size_t width) const {
    // Little-endian puts the low byte first: 0x12345678 written by put32 gives 78 56 34 12, and
    // big-endian gives 12 34 56 78.
    const std::size_t shift = 8 * (little_ ? i : width - 1 - i);
    return static_cast<std::uint8_t>(v >> shift);
  }
  void put(std::uint32_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes_.push_back(byte_of(v, i, width));
  }

  bool little_;
  std::vector<std::uint8_t> bytes_;
};

// Writes one IFD: its entries (values up to 4 bytes inline, longer ones
// appended later through `pending`), then an extra pointer entry when
// given, then a next-IFD offset of 0. Returns where the pointer's value
// field is, so the caller can set it.
struct PendingValue {
  std::size_t field = 0;
  const std::vector<std::uint8_t>* value = nullptr;
};

std::optional<std::size_t> write_ifd(BlockWriter& out, const std::vector<KeptEntry>& entries, bool with_pointer,
                                     std::vector<PendingValue>& pending) {
  // The count includes the pointer entry, which is written after the kept entries.
  out.put16(static_cast<std::uint16_t>(entries.size() + (with_pointer ? 1 : 0)));
  for (const KeptEntry& kept : entries) {
    out.put16(kept.entry.tag);
    out.put16(kept.entry.type);
    out.put32(kept.entry.count);
    auto& bytes = out.bytes();
    const std::size_t field = bytes.size();
    // The value field starts as four zeros. A value of up to four bytes fills it from the left and
    // the rest stays zero. A longer value waits in pending until its offset is known.
    bytes.insert(bytes.end(), 4, 0);
    if (kept.value.size() <= 4) {
      std::copy(kept.value.begin(), kept.value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(field));
    } else {
      pending.push_back({field, &kept.value});
    }
  }
  std::optional<std::size_t> pointer_field;
  if (with_pointer) {
    out.put16(kTagExifIfd);
    out.put16(tiff_type::long_);
    out.put32(1);
    pointer_field = out.bytes().size();
    out.put32(0);
  }
  out.put32(0);  // no next IFD
  return pointer_field;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> primary_exif_block(const ByteSource& file) {
  std::array<std::uint8_t, 8> header{};
  if (file.size() < header.size() || file.read_exact(0, header)) return std::nullopt;
  if (!has_standard_tiff_header(header)) return std::nullopt;
  const bool little = header[0] == 'I';

  // Offsets are taken as absolute (base 0), and no value longer than kMaxPrimaryExifValueBytes is
  // loaded, so such entries drop out in keep.
  const IfdReadOptions options{little, 0, kMaxPrimaryExifValueBytes};
  const auto ifd0 = read_ifd(file, byte_order::read32(&header[4], little), options);
  if (!ifd0) return std::nullopt;
  const std::vector<KeptEntry> ifd0_entries = keep(file, *ifd0, kIfd0Tags, options);
  std::vector<KeptEntry> exif_entries;
  for (const IfdEntry& entry : ifd0->entries) {
    if (entry.tag != kTagExifIfd) continue;
    if (const auto offset = entry_first_number(file, entry, options)) {
      if (const auto exif = read_ifd(file, *offset, options)) exif_entries = keep(file, *exif, kExifTags, options);
    }
    break;  // only the first pointer counts
  }

  BlockWriter out(little);
  // The byte order and magic are copied from the source, and IFD0 follows the 8-byte header at
  // once.
  out.bytes().insert(out.bytes().end(), header.begin(), header.begin() + 4);
  out.put32(8);
  std::vector<PendingValue> pending;
  // An Exif IFD with no readable summary entries is left out, together with its pointer entry in
  // IFD0.
  const bool with_exif = !exif_entries.empty();
  const auto pointer_field = write_ifd(out, ifd0_entries, with_exif, pending);
  if (pointer_field) {
    // The Exif IFD starts right after IFD0. With three IFD0 entries plus the pointer, that is 8 +
    // 2 + 4 × 12 + 4 = 62.
    out.set32(*pointer_field, static_cast<std::uint32_t>(out.bytes().size()));
    write_ifd(out, exif_entries, false, pending);
  }
  for (const PendingValue& value : pending) {
    auto& bytes = out.bytes();
    if (bytes.size() % 2 != 0) bytes.push_back(0);  // values start on a word boundary
    // Pending fields are filled in the order their values were met, IFD0's first. The KeptEntry
    // vectors they point into live until this loop ends.
    out.set32(value.field, static_cast<std::uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), value.value->begin(), value.value->end());
  }
  return std::move(out.bytes());
}

}  // namespace tovani::raw
