#pragma once
// The EXIF reader: finds the EXIF block in an image container and hands
// over its raw fields. The block is taken out of the container here, by our
// own bounded walks, and cut down to the summary's entries (IFD0's and the
// Exif IFD's, as primary_exif_block keeps them) before the parser sees it:
// the parser proper (Exiv2) never gets a container, an XMP packet, an ICC
// profile or a maker note, whatever the file holds. Walkers take the
// interface so tests and fuzzers can run with another parser.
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
  // meanwhile is a read error; of a JPEG only its first Exif segment is
  // read, of a PNG or WebP only chunk headers and the chunk that holds the
  // block. None when the file cannot be read, is of another kind, or has no
  // EXIF block. Never throws.
  std::optional<ExifBlock> read_file(const ByteSource& file) const;
  // A JPEG held in memory, possibly cut short after its metadata segments;
  // only its Exif segment is read.
  std::optional<ExifBlock> read_jpeg(std::span<const std::uint8_t> bytes) const;
  // A bare TIFF block (byte-order mark, 42, IFD0 offset ...).
  std::optional<ExifBlock> read_tiff_block(std::span<const std::uint8_t> bytes) const;

 private:
  // The parser: gets only a block as primary_exif_block builds it (the
  // summary's entries of IFD0 and of the Exif IFD, with their values).
  virtual std::optional<ExifBlock> parse_summary_block(std::span<const std::uint8_t> block) const = 0;
};

// The reader on Exiv2; it never throws and never writes to the console.
const ExifReader& exiv2_exif_reader();

// A reader that finds nothing: the walkers then rely on their own parsing.
const ExifReader& null_exif_reader();

}  // namespace tovani::raw
