#pragma once
// The bounded box walk over ISO base media RAW files (CR3): vendor metadata
// blocks (CMT1, CMT2), preview boxes (PRVW, THMB) and the first sample of
// each track.
#include <cstdint>
#include <optional>

#include "raw/byte_source.hpp"
#include "raw/exif_reader.hpp"
#include "raw/jpeg_candidate.hpp"
#include "raw/raw_info.hpp"

namespace tovani::raw {

inline constexpr int kMaxBoxesPerParent = 256;
inline constexpr std::uint64_t kMaxCmtBlockBytes = 512 * 1024;
inline constexpr std::uint64_t kMaxCmtValueBytes = 4096;
inline constexpr std::uint64_t kPreviewBoxSearchBytes = 48;

// The metadata of the first CMT blocks met and the best preview candidate.
RawInfo walk_bmff_boxes(const ByteSource& source, const ExifReader& reader);

// Walks the child boxes in [start, end) of a vendor "uuid" box, updating
// the walk's metadata and offering its previews to the walk's choice.
void walk_cr3_payload(const ByteSource& source, std::uint64_t start, std::uint64_t end, const ExifReader& reader,
                      RawMetadata& metadata, PreviewChoice& previews);

// A CMT block's own IFD0 parsed directly (the block is a bare TIFF block).
RawMetadata parse_cmt_ifd0(std::span<const std::uint8_t> block);

}  // namespace tovani::raw
