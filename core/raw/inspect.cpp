/*
 * Inspects a RAW file by its header. A RAF header gives the preview's offset and length directly,
 * a box type "ftyp" at byte 4 hands the file to the BMFF walk, and anything else goes to the TIFF
 * IFD walk. When a preview was chosen, the start of that JPEG is read, and its EXIF summary fills
 * in metadata and orientation. All reads share one CachedSource. extract_preview_jpeg runs the
 * same inspection again and then reads the chosen range from that same file.
 */
#include "raw/inspect.hpp"

#include <array>
#include <cstring>

#include "raw/bmff_walk.hpp"
#include "raw/jpeg_candidate.hpp"
#include "raw/tiff_walk.hpp"
#include "util/byte_order.hpp"
#include "util/text.hpp"

namespace tovani::raw {
namespace {

constexpr std::uint64_t kRafMinSize = 92;

using byte_order::be32;

// The chosen preview's own EXIF fills what the container did not say; it
// also tells the preview's orientation when the container did not.
void read_preview_exif(const ByteSource& source, const ExifReader& reader, RawInfo& info) {
  EmbeddedPreview& preview = *info.preview;
  // Only the first 128 KiB of the preview is read, since read_jpeg accepts a JPEG cut short after
  // its metadata segments.
  const auto head = read_file_range(source, preview.offset, std::min(preview.length, kPreviewExifBytes),
                                    kPreviewExifBytes);
  if (!head) return;
  const auto block = reader.read_jpeg(*head);
  if (!block) return;
  const RawMetadata summary = summarize_exif(*block);
  // An orientation the container already gave wins over the preview's own.
  if (!preview.orientation) preview.orientation = summary.orientation;
  fill_missing_metadata(info.metadata, summary);
}

}  // namespace

bool is_raw_extension(std::string_view extension) {
  if (extension.size() != 3) return false;
  const std::string lower = text::ascii_lower(extension);
  for (const char* raw : {"arw", "cr2", "cr3", "nef", "raf", "dng", "orf", "rw2"}) {
    if (lower == raw) return true;
  }
  return false;
}

Result<RawInfo> inspect_raw(const ByteSource& file, const ExifReader& reader) {
  const CachedSource source(file);
  const std::uint64_t size = source.size();
  // A file under 16 bytes is not an error: it yields an empty RawInfo with no preview.
  if (size < kMinInspectedFileSize) return RawInfo{};
  std::array<std::uint8_t, kHeaderBytes> header{};
  // The header buffer starts zeroed, so when the file is under 96 bytes the unread tail compares
  // as zeros.
  const auto header_size = static_cast<std::size_t>(std::min(size, kHeaderBytes));
  if (const std::error_code error = source.read_exact(0, std::span(header.data(), header_size))) {
    return fail(CoreError::io(error));
  }

  RawInfo info;
  // The size check ensures bytes 84 to 91 were actually read; they hold the big-endian offset and
  // length of the preview.
  if (size >= kRafMinSize && std::memcmp(header.data(), "FUJIFILMCCD-RAW ", 16) == 0) {
    info.preview = check_jpeg_candidate(source, be32(&header[84]), be32(&header[88]), std::nullopt);
  } else if (std::memcmp(header.data() + 4, "ftyp", 4) == 0) {
    info = walk_bmff_boxes(source, reader);
  } else {
    info = walk_tiff_ifd(source);
  }
  // This runs for any walk that produced a preview, after the container's own metadata is in
  // place.
  if (info.preview) read_preview_exif(source, reader, info);
  return info;
}

Result<RawInfo> inspect_raw_file(const std::filesystem::path& path, const ExifReader& reader) {
  auto file = FileSource::open(path);
  if (!file) return fail(file.error());
  return inspect_raw(*file, reader);
}

Result<RawInfo> inspect_raw_file(const std::filesystem::path& path) {
  return inspect_raw_file(path, exiv2_exif_reader());
}

Result<std::vector<std::uint8_t>> extract_preview_jpeg(const ByteSource& file, const std::filesystem::path& path) {
  auto info = inspect_raw(file, exiv2_exif_reader());
  if (!info) return fail(info.error());
  if (!info->preview) return fail(CoreError::UnsupportedPreviewSource{path});
  // From the same open file as the inspection, so the bytes are those of
  // the JPEG that was checked; a file cut short since gives nothing.
  auto bytes = read_file_range(file, info->preview->offset, info->preview->length, kMaxEmbeddedJpegLength);
  if (!bytes) return fail(CoreError::UnsupportedPreviewSource{path});
  return std::move(*bytes);
}

Result<std::vector<std::uint8_t>> extract_preview_jpeg(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return fail(file.error());
  return extract_preview_jpeg(*file, path);
}

}  // namespace tovani::raw
