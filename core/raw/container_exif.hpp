#pragma once
// The EXIF block of a PNG or WebP file, taken out by our own chunk walk so
// that the EXIF reader gets that block alone, never the container: its
// parsers of the other chunks (XMP packets, ICC profiles inflated without a
// limit, every further EXIF chunk) cost time and memory out of all
// proportion to a hostile file's size, and the summary needs none of them.
// Chunk headers are read one by one; of the chunk that holds the block at
// most kMaxContainerExifBytes are read.
#include <cstdint>
#include <optional>
#include <vector>

#include "raw/byte_source.hpp"

namespace tovani::raw {

// Longest EXIF block taken out of a container; a longer one is cut there
// (the summary's entries sit at its start, a thumbnail at its end). A
// JPEG's Exif segment is at most 64 KiB.
inline constexpr std::uint64_t kMaxContainerExifBytes = 1024 * 1024;

// Longest EXIF text chunk read, and the most its inflated text may hold:
// the hexadecimal form of a block of the length above, with its line
// breaks, fits.
inline constexpr std::uint64_t kMaxExifTextBytes = 3 * kMaxContainerExifBytes;

// The TIFF block of a PNG (signature 89 50 4E 47 0D 0A 1A 0A): the content
// of the first chunk that carries EXIF, either an eXIf chunk (as stored) or
// a text chunk (tEXt, zTXt or iTXt) whose keyword begins with "Raw profile
// type exif" or "Raw profile type APP1", whose text holds the hexadecimal
// form of an APP1 payload ("Exif\0\0", then the block). Only the first such
// text is decoded; when it holds no block, a later eXIf chunk still counts.
// None when the file is not a PNG or has no such chunk before its IEND.
std::optional<std::vector<std::uint8_t>> png_exif_block(const ByteSource& file);

// The TIFF block of a WebP (RIFF ... WEBP): the content of its first EXIF
// chunk, from after an "Exif\0\0" header when it holds one, otherwise from
// its first TIFF header (49 49 2A 00, else 4D 4D 00 2A). None when the file
// is not a WebP, has no EXIF chunk, or the chunk holds no TIFF header.
std::optional<std::vector<std::uint8_t>> webp_exif_block(const ByteSource& file);

// The text of a "Raw profile type" chunk decoded: a line break, the
// profile's name, a line break, its length in decimal (after spaces), then
// that many bytes as hexadecimal digits, anything else between them passed
// over. At most `cap` bytes are decoded. None when the text is cut short.
std::optional<std::vector<std::uint8_t>> decode_raw_profile(std::span<const std::uint8_t> text, std::uint64_t cap);

}  // namespace tovani::raw
