#include "raw/exif_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "raw/container_exif.hpp"
#include "raw/jpeg_markers.hpp"
#include "raw/primary_exif_block.hpp"
#include "raw/tiff_walk.hpp"

namespace tovani::raw {
namespace {

bool starts_with(std::span<const std::uint8_t> head, std::size_t at, std::string_view magic) {
  return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// The file's EXIF block as stored in its container; none for a container
// of another kind (CR3, RAF, ORF, RW2 and ISO media files are left to the
// RAW inspector, so both readers agree on which file says what).
std::optional<std::vector<std::uint8_t>> container_block(const ByteSource& file) {
  std::array<std::uint8_t, 12> buffer{};
  const auto head = std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), 12)));
  if (head.empty() || file.read_exact(0, head)) return std::nullopt;
  // A RAW file would be read whole by a TIFF parser: its summary entries
  // are gathered by positioned reads instead.
  if (has_standard_tiff_header(head)) return primary_exif_block(file);
  if (starts_with(head, 0, "\xFF\xD8")) return read_jpeg_exif_block(file);
  if (starts_with(head, 0, "\x89PNG\r\n\x1A\n")) return png_exif_block(file);
  if (starts_with(head, 0, "RIFF") && starts_with(head, 8, "WEBP")) return webp_exif_block(file);
  return std::nullopt;
}

}  // namespace

std::optional<ExifBlock> ExifReader::read_file(const ByteSource& file) const {
  try {
    const WatchedSource watched(file);
    const auto block = container_block(watched);
    // A read that failed inside the file: what was found is not the file's.
    if (!block || watched.read_failed()) return std::nullopt;
    return read_tiff_block(*block);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<ExifBlock> ExifReader::read_jpeg(std::span<const std::uint8_t> bytes) const {
  std::optional<std::vector<std::uint8_t>> exif;
  try {
    exif = read_jpeg_exif_block(MemorySource(bytes));
  } catch (...) {
    return std::nullopt;
  }
  if (!exif) return std::nullopt;
  return read_tiff_block(*exif);
}

std::optional<ExifBlock> ExifReader::read_tiff_block(std::span<const std::uint8_t> bytes) const {
  try {
    const auto summary = primary_exif_block(MemorySource(bytes));
    if (!summary) return std::nullopt;
    return parse_summary_block(*summary);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tovani::raw
