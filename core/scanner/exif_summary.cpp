/*
 * Reduces a photo file to an ExifSummary: the path overloads open the file behind a CachedSource,
 * the ByteSource overload asks the reader for a block, and summarize_photo_exif keeps the camera,
 * exposure text, capture time and orientation.
 */
#include "scanner/exif_summary.hpp"

namespace tovani::scanner {

ExifSummary summarize_photo_exif(const raw::ExifBlock& block) {
  raw::RawMetadata metadata = raw::summarize_exif(block);
  // An absent or out-of-range orientation becomes 1, so callers always get a usable value.
  return ExifSummary{std::move(metadata.camera), std::move(metadata.exif), std::move(metadata.taken_at),
                     metadata.orientation.value_or(1)};
}

ExifSummary read_photo_exif(const raw::ByteSource& file, const raw::ExifReader& reader) {
  const auto block = reader.read_file(file);
  if (!block) return ExifSummary{};
  return summarize_photo_exif(*block);
}

ExifSummary read_photo_exif(const std::filesystem::path& path, const raw::ExifReader& reader) {
  const auto file = raw::FileSource::open(path);
  if (!file) return ExifSummary{};
  return read_photo_exif(raw::CachedSource(*file), reader);
}

ExifSummary read_photo_exif(const std::filesystem::path& path) {
  return read_photo_exif(path, raw::exiv2_exif_reader());
}

}  // namespace tovani::scanner
