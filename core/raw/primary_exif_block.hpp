#pragma once
// The EXIF of a file with a standard TIFF header (DNG, NEF, ARW, CR2 ...),
// gathered without handing the file itself to the EXIF reader: the reader
// wants such a file whole in memory, which for a RAW file means mapping it
// (a file that shrinks meanwhile then kills the process) or reading tens of
// megabytes. The summary needs a handful of entries, so those are read
// here, bounded, and handed over as a small TIFF block of their own. Every
// EXIF block is cut down this way before it is parsed (read from a
// MemorySource over the block), so the parser never meets an XMP packet
// (tag 0x02BC), a maker note or a thumbnail, whatever the container.
#include <cstdint>
#include <optional>
#include <vector>

#include "raw/byte_source.hpp"

namespace tovani::raw {

// Longest value copied for one entry; a camera's texts and numbers are far
// shorter.
inline constexpr std::uint64_t kMaxPrimaryExifValueBytes = 64 * 1024;

// A bare TIFF block, in the file's byte order, holding the summary entries
// of the file's IFD0 (Make, Model, Orientation, DateTime) and of the Exif
// IFD that IFD0 names (ExposureTime, FNumber, ISO, DateTimeOriginal,
// FocalLength): the first entry of each tag, with its value. Nothing else
// is read, in particular not IFD1, the thumbnail's directory. None when the
// source does not begin with a standard TIFF header (49 49 2A 00 or
// 4D 4D 00 2A) or its IFD0 cannot be read. Entries whose value cannot be
// read are left out.
std::optional<std::vector<std::uint8_t>> primary_exif_block(const ByteSource& file);

}  // namespace tovani::raw
