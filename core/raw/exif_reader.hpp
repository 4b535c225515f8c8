#pragma once
// The EXIF reader: finds the EXIF block in an image container and hands
// over its raw fields. The production reader is Exiv2; walkers take the
// interface so tests and fuzzers can run without it.
#include <cstdint>
#include <optional>
#include <span>

#include "raw/byte_source.hpp"
#include "raw/exif_block.hpp"

namespace tovani::raw {

class ExifReader {
 public:
  virtual ~ExifReader() = default;
  // A photo file, opened by the caller (JPEG, PNG, WebP, or a file with a
  // standard TIFF header; ISO media files such as HEIF are of another
  // kind). Everything is read through the source, so a file that shrinks
  // meanwhile is a read error; of a JPEG only the Exif segment is read.
  // None when the file cannot be read, is of another kind, or has no EXIF
  // block.
  virtual std::optional<ExifBlock> read_file(const ByteSource& file) const = 0;
  // A JPEG held in memory, possibly cut short after its metadata segments;
  // only its Exif segment is read.
  virtual std::optional<ExifBlock> read_jpeg(std::span<const std::uint8_t> bytes) const = 0;
  // A bare TIFF block (byte-order mark, 42, IFD0 offset ...).
  virtual std::optional<ExifBlock> read_tiff_block(std::span<const std::uint8_t> bytes) const = 0;
};

// The Exiv2-backed reader; it never throws and never writes to the console.
const ExifReader& exiv2_exif_reader();

// A reader that finds nothing: the walkers then rely on their own parsing.
const ExifReader& null_exif_reader();

}  // namespace tovani::raw
