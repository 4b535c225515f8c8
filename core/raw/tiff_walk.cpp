/*
 * Reads TIFF directories and their entries, and walks a TIFF-structured RAW file for its camera
 * metadata and embedded JPEGs. The free functions decode one IFD, load an entry's value either
 * inline or from its offset within byte limits, and turn values into numbers, orientations,
 * rationals and texts. TiffWalker starts at IFD0's chain and descends into SubIFDs and Exif IFDs,
 * and from the Exif IFD into Nikon and Olympus maker notes. Along the way it keeps the first value
 * of each summary field and offers every JPEG location to a PreviewChoice. One visited set and one
 * IFD count are shared by every directory read, so cycles end and the total work stays bounded.
 * result() reads what the walk gathered, so it comes after walk_chain.
 */
#include "raw/tiff_walk.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "raw/exif_block.hpp"
#include "raw/jpeg_candidate.hpp"
#include "util/byte_order.hpp"
#include "util/saturating.hpp"
#include "util/text.hpp"

namespace tovani::raw {
namespace {

using byte_order::read16;
using byte_order::read32;

constexpr std::uint16_t kTagRw2Jpeg = 0x002E;
constexpr std::uint16_t kTagStripOffsets = 0x0111;
constexpr std::uint16_t kTagStripByteCounts = 0x0117;
constexpr std::uint16_t kTagSubIfds = 0x014A;
constexpr std::uint16_t kTagJpegOffset = 0x0201;
constexpr std::uint16_t kTagJpegLength = 0x0202;
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagMakerNote = 0x927C;
// These tags are looked up only inside maker-note directories, whose tag numbers are read apart
// from the main IFDs'.
constexpr std::uint16_t kTagNikonPreviewIfd = 0x0011;
constexpr std::uint16_t kTagOlympusPreview = 0x0100;
constexpr std::uint16_t kTagOlympusCameraSettings = 0x2020;
constexpr std::uint16_t kTagOlympusPreviewStart = 0x0101;
constexpr std::uint16_t kTagOlympusPreviewLength = 0x0102;

class TiffWalker {
 public:
  TiffWalker(const ByteSource& source, bool little) : source_(source), little_(little), previews_(source) {}

  // primary is true only for the file's main chain, and only its first IFD counts as IFD0. Later
  // IFDs and SubIFD chains supply previews and their orientations, but not the camera, DateTime or
  // the file's orientation.
  void walk_chain(std::uint64_t offset, bool primary) {
    for (int index = 0; index < kMaxIfdsPerChain; ++index) {
      if (!visit(offset)) return;
      // Main directories take absolute offsets (base 0) and values up to kMaxMainValueBytes.
      const IfdReadOptions options{little_, 0, kMaxMainValueBytes};
      const auto ifd = read_ifd(source_, offset, options);
      if (!ifd) return;
      walk_ifd(*ifd, options, primary && index == 0);
      // A next offset of 0, or one already passed, ends the chain at the next visit.
      offset = ifd->next_offset;
    }
  }

  RawInfo result() const {
    RawInfo info;
    info.metadata.camera = merge_camera_name(make_, model_);
    info.metadata.exif = join_summary(focal_length_, f_number_, exposure_, iso_);
    // The time the picture was taken wins over IFD0's, which tools rewrite
    // when they save the file, wherever each one stands in the walk.
    info.metadata.taken_at = date_time_original_ ? date_time_original_ : date_time_;
    info.metadata.orientation = orientation_;
    info.preview = previews_.chosen();
    return info;
  }

 private:
  // Records an IFD offset; false when the walk must not read it.
  bool visit(std::uint64_t offset) {
    // Offset 0 marks no IFD, and an offset seen before would loop. The count caps the IFDs read
    // per file, maker-note IFDs included.
    if (offset == 0 || visited_count_ >= kMaxIfdsPerFile || visited_.contains(offset)) return false;
    visited_.insert(offset);
    ++visited_count_;
    return true;
  }

  void walk_ifd(const Ifd& ifd, const IfdReadOptions& options, bool is_ifd0) {
    std::optional<std::uint32_t> strip_offset, strip_length, jpeg_offset, jpeg_length;
    std::optional<std::uint8_t> ifd_orientation;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rw2_jpegs;
    std::vector<std::uint32_t> sub_ifds, exif_ifds;

    for (const IfdEntry& entry : ifd.entries) {
      if (entry.tag == kTagRw2Jpeg) {
        // The value field's number is taken as the JPEG's offset and the entry's count as its
        // length. Entries with a count of 16 or less are not offered.
        if (entry.count > 16) rw2_jpegs.emplace_back(value_field_number(entry, little_), entry.count);
        continue;
      }
      switch (entry.tag) {
        case exif_tag::make:
          // Only IFD0's first non-empty make or model is kept. An unreadable text leaves it empty,
          // so a later duplicate entry can still set it.
          if (is_ifd0 && make_.empty()) make_ = entry_text(source_, entry, options).value_or("");
          break;
        case exif_tag::model:
          if (is_ifd0 && model_.empty()) model_ = entry_text(source_, entry, options).value_or("");
          break;
        case kTagStripOffsets:
          // Only a one-strip image is offered, since a single offset and length pair names a
          // single run of bytes.
          if (entry.count == 1) strip_offset = entry_first_number(source_, entry, options);
          break;
        case kTagStripByteCounts:
          if (entry.count == 1) strip_length = entry_first_number(source_, entry, options);
          break;
        case exif_tag::orientation:
          if (auto o = entry_orientation(source_, entry, options)) {
            // Each IFD's orientation is kept for its own JPEG candidate, and only IFD0's becomes
            // the file's.
            ifd_orientation = o;
            if (is_ifd0 && !orientation_) orientation_ = o;
          }
          break;
        case exif_tag::date_time:
          if (is_ifd0 && !date_time_) {
            if (auto t = entry_text(source_, entry, options)) date_time_ = normalize_exif_datetime(*t);
          }
          break;
        case kTagSubIfds: {
          // At most kMaxSubIfds offsets are taken from one entry.
          const auto offsets = entry_numbers(source_, entry, options, kMaxSubIfds);
          sub_ifds.insert(sub_ifds.end(), offsets.begin(), offsets.end());
          break;
        }
        case kTagJpegOffset:
          jpeg_offset = entry_first_number(source_, entry, options);
          break;
        case kTagJpegLength:
          jpeg_length = entry_first_number(source_, entry, options);
          break;
        case kTagExifIfd:
          if (auto offset = entry_first_number(source_, entry, options)) exif_ifds.push_back(*offset);
          break;
        default:
          break;
      }
    }

    // IFD0 describes the full image, so its orientation is the file's and
    // says nothing certain about a JPEG stored there.
    const std::optional<std::uint8_t> candidate_orientation = is_ifd0 ? std::nullopt : ifd_orientation;
    // All three kinds of candidate are offered, and PreviewChoice keeps its pick among them with
    // each offer.
    if (jpeg_offset && jpeg_length) previews_.offer(*jpeg_offset, *jpeg_length, candidate_orientation);
    if (strip_offset && strip_length) previews_.offer(*strip_offset, *strip_length, candidate_orientation);
    for (const auto& [offset, length] : rw2_jpegs) previews_.offer(offset, length, candidate_orientation);

    // Sub-IFDs and Exif IFDs are walked only after this IFD's candidates are offered, recursively.
    // The shared budget in visit bounds both the depth and the number of IFDs.
    for (std::uint32_t sub : sub_ifds) walk_chain(sub, false);
    for (std::uint32_t exif : exif_ifds) walk_exif_ifd(exif);
  }

  void walk_exif_ifd(std::uint64_t offset) {
    if (!visit(offset)) return;
    const IfdReadOptions options{little_, 0, kMaxMainValueBytes};
    const auto ifd = read_ifd(source_, offset, options);
    if (!ifd) return;
    for (const IfdEntry& entry : ifd->entries) {
      switch (entry.tag) {
        case exif_tag::exposure_time:
          // The first value that formats wins. A zero denominator, or for exposure a zero
          // numerator, gives none and leaves the field open for a later entry.
          if (!exposure_) exposure_ = entry_rational_text(source_, entry, options, format_exposure);
          break;
        case exif_tag::f_number:
          if (!f_number_) f_number_ = entry_rational_text(source_, entry, options, format_f_number);
          break;
        case exif_tag::focal_length:
          if (!focal_length_) focal_length_ = entry_rational_text(source_, entry, options, format_focal_length);
          break;
        case exif_tag::iso:
          if (!iso_) {
            // ISO is taken as the first SHORT, LONG or IFD number of the entry.
            if (auto value = entry_first_number(source_, entry, options)) iso_ = format_iso(*value);
          }
          break;
        case exif_tag::date_time_original:
          if (!date_time_original_) {
            if (auto t = entry_text(source_, entry, options)) date_time_original_ = normalize_exif_datetime(*t);
          }
          break;
        case kTagMakerNote:
          read_maker_note(entry);
          break;
        default:
          break;
      }
    }
  }

  void read_maker_note(const IfdEntry& entry) {
    // Notes shorter than 16 counted units are skipped. The value field gives the note's absolute
    // offset, and at most its first 32 bytes are read as a header.
    if (entry.count < 16) return;
    const std::uint64_t note = value_field_number(entry, little_);
    const auto header = read_file_range(source_, note, std::min<std::uint64_t>(entry.count, 32), 32);
    if (!header) return;
    const std::uint8_t* h = header->data();
    // Above 17, the header asked for is at least 18 bytes, enough for the byte order, magic and
    // IFD offset that read_nikon_note reads at bytes 10 to 17.
    if (entry.count > 17 && std::memcmp(h, "Nikon", 5) == 0) {
      read_nikon_note(note, *header);
    } else if (header->size() >= 10 && std::memcmp(h, "OLYMPUS\0", 8) == 0 &&
               ((h[8] == 'I' && h[9] == 'I') || (h[8] == 'M' && h[9] == 'M'))) {
      // A note that names its own byte order has its IFD at note + 12 in that order. The shorter
      // form has its IFD at note + 8 and uses the file's byte order.
      read_olympus_note(note, note + 12, h[8] == 'I');
    } else if (std::memcmp(h, "OLYMP", 5) == 0) {
      read_olympus_note(note, note + 8, little_);
    }
  }

  // Nikon: a TIFF header of its own at note + 10; the note's offsets are
  // relative to it. The preview IFD holds the largest JPEG in many NEFs.
  void read_nikon_note(std::uint64_t note, const std::vector<std::uint8_t>& header) {
    const std::uint8_t* h = header.data();
    // Bytes 10 and 11 must be II or MM, followed by 42 and then the IFD offset at 14, all counted
    // from base.
    if (h[10] != h[11] || (h[10] != 'I' && h[10] != 'M')) return;
    const bool little = h[10] == 'I';
    if (read16(h + 12, little) != 42) return;
    const std::uint64_t base = note + 10;
    const IfdReadOptions note_options{little, base, kMaxMakerNoteValueBytes};
    const auto ifd = read_note_ifd(base + read32(h + 14, little), note_options);
    if (!ifd) return;
    for (const IfdEntry& entry : ifd->entries) {
      if (entry.tag != kTagNikonPreviewIfd) continue;
      const auto offset = entry_first_number(source_, entry, note_options);
      if (!offset) continue;
      // Values in the preview IFD use the note's base but their own value limit.
      const IfdReadOptions preview_options{little, base, kMaxMakerNoteSubValueBytes};
      const auto preview_ifd = read_note_ifd(base + *offset, preview_options);
      if (!preview_ifd) continue;
      std::optional<std::uint8_t> orientation;
      std::optional<std::uint32_t> start, length;
      // A later JpegOffset or JpegLength in the same IFD replaces an earlier one, and an
      // orientation outside 1 to 8 leaves it unset.
      for (const IfdEntry& e : preview_ifd->entries) {
        if (e.tag == exif_tag::orientation) {
          if (auto o = entry_orientation(source_, e, preview_options)) orientation = o;
        } else if (e.tag == kTagJpegOffset) {
          start = entry_first_number(source_, e, preview_options);
        } else if (e.tag == kTagJpegLength) {
          length = entry_first_number(source_, e, preview_options);
        }
      }
      if (start && length) try_relative_then_absolute(base, *start, *length, orientation);
    }
  }

  // Olympus: offsets relative to the note's start.
  void read_olympus_note(std::uint64_t note, std::uint64_t ifd_offset, bool little) {
    const IfdReadOptions note_options{little, note, kMaxMakerNoteValueBytes};
    const auto ifd = read_note_ifd(ifd_offset, note_options);
    if (!ifd) return;
    for (const IfdEntry& entry : ifd->entries) {
      // Here the value field holds the preview's offset and the count its length, read in the
      // note's byte order.
      if (entry.tag == kTagOlympusPreview && entry.count >= 17) {
        try_relative_then_absolute(note, value_field_number(entry, little), entry.count, std::nullopt);
      } else if (entry.tag == kTagOlympusCameraSettings) {
        const auto offset = entry_first_number(source_, entry, note_options);
        if (!offset) continue;
        const IfdReadOptions settings_options{little, note, kMaxMakerNoteSubValueBytes};
        // The settings IFD offset is first tried relative to the note, then as absolute. Each try
        // counts against the visit budget, even when it fails.
        auto settings = read_note_ifd(saturating_add(note, *offset), settings_options);
        if (!settings) settings = read_note_ifd(*offset, settings_options);
        if (!settings) continue;
        std::optional<std::uint32_t> start, length;
        for (const IfdEntry& e : settings->entries) {
          if (e.tag == kTagOlympusPreviewStart) start = entry_first_number(source_, e, settings_options);
          if (e.tag == kTagOlympusPreviewLength) length = entry_first_number(source_, e, settings_options);
        }
        if (start && length) try_relative_then_absolute(note, *start, *length, std::nullopt);
      }
    }
  }

  // Maker-note IFDs share the file's visited set and IFD budget: without
  // that, a file of many notes, each naming many preview IFDs, would make
  // the walk read millions of IFDs.
  std::optional<Ifd> read_note_ifd(std::uint64_t offset, const IfdReadOptions& options) {
    if (!visit(offset)) return std::nullopt;
    return read_ifd(source_, offset, options);
  }

  // Maker notes are not consistent about what their offsets count from:
  // try the documented base first, then the offset as absolute.
  void try_relative_then_absolute(std::uint64_t base, std::uint64_t offset, std::uint64_t length,
                                  std::optional<std::uint8_t> orientation) {
    // The absolute offset is offered only when offer returns false for the relative one, so a
    // preview accepted once is not offered again.
    if (!previews_.offer(saturating_add(base, offset), length, orientation)) {
      previews_.offer(offset, length, orientation);
    }
  }

  const ByteSource& source_;
  bool little_;
  std::unordered_set<std::uint64_t> visited_;
  // This always equals visited_.size() and is checked against kMaxIfdsPerFile.
  int visited_count_ = 0;
  std::string make_, model_;
  // Each of these holds the first value that could be read and formatted anywhere in the walk.
  std::optional<std::string> focal_length_, f_number_, exposure_, iso_, date_time_, date_time_original_;
  std::optional<std::uint8_t> orientation_;
  PreviewChoice previews_;
};

}  // namespace

bool has_standard_tiff_header(std::span<const std::uint8_t> head) {
  // The header must be II or MM followed by 42 in that byte order. The other magic values that
  // walk_tiff_ifd accepts fail here.
  if (head.size() < 4 || head[0] != head[1] || (head[0] != 'I' && head[0] != 'M')) return false;
  return read16(head.data() + 2, head[0] == 'I') == 42;
}

std::uint64_t tiff_type_size(std::uint16_t type) {
  static constexpr std::uint8_t kSizes[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  // Types outside 1 to 13 give 0, which load_entry_value treats as unreadable.
  if (type < 1 || type > 13) return 0;
  return kSizes[type - 1];
}

IfdEntry decode_ifd_entry(const std::uint8_t* bytes, bool little_endian) {
  IfdEntry entry;
  entry.tag = read16(bytes, little_endian);
  entry.type = read16(bytes + 2, little_endian);
  entry.count = read32(bytes + 4, little_endian);
  // The value field is copied raw. Whether it holds an inline value or an offset is decided later,
  // from the type and count.
  std::memcpy(entry.value_field.data(), bytes + 8, 4);
  return entry;
}

std::optional<Ifd> read_ifd(const ByteSource& source, std::uint64_t offset, const IfdReadOptions& options) {
  const std::uint64_t size = source.size();
  // An offset below 8 would point into the header, and the two count bytes must fit before the
  // end.
  if (offset < 8 || offset > size || size - offset < 2) return std::nullopt;
  std::uint8_t count_bytes[2];
  if (source.read_exact(offset, count_bytes)) return std::nullopt;
  const std::uint16_t count = read16(count_bytes, options.little_endian);
  if (count == 0 || count > kMaxIfdEntries) return std::nullopt;
  const std::uint64_t table_offset = offset + 2;
  // For example, 5 entries at offset 8 give a 60-byte table starting at 10, with the next-IFD
  // offset at 70.
  const std::uint64_t table_size = std::uint64_t{count} * 12;
  const auto table = read_file_range(source, table_offset, table_size, kMaxIfdTableBytes);
  if (!table) return std::nullopt;

  Ifd ifd;
  ifd.entries.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    ifd.entries.push_back(decode_ifd_entry(table->data() + std::size_t{i} * 12, options.little_endian));
  }
  std::uint8_t next[4];
  // An unreadable next offset counts as 0, which ends the chain.
  ifd.next_offset = source.read_exact(table_offset + table_size, next) ? 0 : read32(next, options.little_endian);
  return ifd;
}

std::uint32_t value_field_number(const IfdEntry& entry, bool little_endian) {
  return read32(entry.value_field.data(), little_endian);
}

std::optional<std::vector<std::uint8_t>> load_entry_value(const ByteSource& source, const IfdEntry& entry,
                                                          const IfdReadOptions& options) {
  const std::uint64_t type_size = tiff_type_size(entry.type);
  if (type_size == 0 || entry.count == 0) return std::nullopt;
  // count fits in 32 bits and a type is at most 8 bytes, so the product cannot overflow 64 bits.
  const std::uint64_t total = type_size * entry.count;
  if (total > options.max_value_bytes) return std::nullopt;
  // Up to four bytes sit in the value field itself. Three SHORTs (6 bytes) are read from the
  // offset, while two (4 bytes) are not.
  if (total <= 4)
    return std::vector<std::uint8_t>(entry.value_field.begin(),
                                     entry.value_field.begin() + static_cast<std::ptrdiff_t>(total));
  const std::uint64_t offset = options.value_base + value_field_number(entry, options.little_endian);
  // This catches a base plus offset sum that wrapped around.
  if (offset < options.value_base) return std::nullopt;
  return read_file_range(source, offset, total, options.max_value_bytes);
}

std::vector<std::uint32_t> value_numbers(std::span<const std::uint8_t> value, std::uint16_t type, bool little_endian,
                                         std::size_t max_count) {
  std::vector<std::uint32_t> out;
  std::size_t width = 0;
  if (type == tiff_type::short_) width = 2;
  if (type == tiff_type::long_ || type == tiff_type::ifd) width = 4;
  if (width == 0) return out;
  // Trailing bytes that fall short of a whole number are ignored.
  for (std::size_t pos = 0; pos + width <= value.size() && out.size() < max_count; pos += width) {
    out.push_back(width == 2 ? read16(value.data() + pos, little_endian) : read32(value.data() + pos, little_endian));
  }
  return out;
}

std::vector<std::uint32_t> entry_numbers(const ByteSource& source, const IfdEntry& entry, const IfdReadOptions& options,
                                         std::size_t max_count) {
  if (entry.type != tiff_type::short_ && entry.type != tiff_type::long_ && entry.type != tiff_type::ifd) return {};
  const auto value = load_entry_value(source, entry, options);
  if (!value) return {};
  return value_numbers(*value, entry.type, options.little_endian, max_count);
}

std::optional<std::uint32_t> entry_first_number(const ByteSource& source, const IfdEntry& entry,
                                                const IfdReadOptions& options) {
  const auto numbers = entry_numbers(source, entry, options, 1);
  if (numbers.empty()) return std::nullopt;
  return numbers.front();
}

std::optional<std::uint8_t> entry_orientation(const ByteSource& source, const IfdEntry& entry,
                                              const IfdReadOptions& options) {
  const auto value = entry_first_number(source, entry, options);
  if (!value || *value < 1 || *value > 8) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<TiffRational> entry_rational(const ByteSource& source, const IfdEntry& entry,
                                           const IfdReadOptions& options) {
  const auto value = load_entry_value(source, entry, options);
  // Only the first rational is read. A zero denominator gives none, so the formatters never
  // receive one from this path.
  if (!value || value->size() < 8) return std::nullopt;
  const std::uint32_t denominator = read32(value->data() + 4, options.little_endian);
  if (denominator == 0) return std::nullopt;
  return TiffRational{read32(value->data(), options.little_endian), denominator};
}

std::optional<std::string> entry_rational_text(const ByteSource& source, const IfdEntry& entry,
                                               const IfdReadOptions& options, RationalFormatter format) {
  const auto rational = entry_rational(source, entry, options);
  if (!rational) return std::nullopt;
  return format(rational->numerator, rational->denominator);
}

std::optional<std::string> entry_text(const ByteSource& source, const IfdEntry& entry, const IfdReadOptions& options) {
  const auto value = load_entry_value(source, entry, options);
  if (!value) return std::nullopt;
  return tiff_text(*value);
}

std::string tiff_text(std::span<const std::uint8_t> bytes) {
  // Only the bytes before the first NUL are kept; they are then converted and trimmed.
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  const std::string lossy = text::utf8_lossy(std::string(bytes.begin(), nul));
  return std::string(text::trim(lossy));
}

RawInfo walk_tiff_ifd(const ByteSource& source) {
  std::uint8_t header[8];
  if (source.size() < 8 || source.read_exact(0, header)) return {};
  if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return {};
  const bool little = header[0] == 'I';
  const std::uint16_t magic = read16(header + 2, little);
  // Besides 42, four other magic values are walked the same way.
  if (magic != 42 && magic != 85 && magic != 0x4F52 && magic != 0x524F && magic != 0x5352) return {};
  TiffWalker walker(source, little);
  // Any header failure above returns an empty RawInfo, and everything else comes from the walk
  // that starts at IFD0's offset.
  walker.walk_chain(read32(header + 4, little), true);
  return walker.result();
}

}  // namespace tovani::raw
