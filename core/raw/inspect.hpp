#pragma once
// RAW file inspection without decoding sensor data: the camera metadata
// and the best embedded JPEG preview, and that JPEG's bytes.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "model/error.hpp"
#include "raw/byte_source.hpp"
#include "raw/exif_reader.hpp"
#include "raw/raw_info.hpp"

namespace tovani::raw {

inline constexpr std::uint64_t kMinInspectedFileSize = 16;
inline constexpr std::uint64_t kHeaderBytes = 96;
inline constexpr std::uint64_t kPreviewExifBytes = 128 * 1024;

// "arw", "cr2", "cr3", "nef", "raf", "dng", "orf", "rw2", ASCII case ignored.
bool is_raw_extension(std::string_view extension);

// Fails only when the file cannot be opened, measured or read at its start
// (an I/O error); every malformed structure inside is skipped.
Result<RawInfo> inspect_raw_file(const std::filesystem::path& path);
Result<RawInfo> inspect_raw_file(const std::filesystem::path& path, const ExifReader& reader);

// The same on any source (an open file, bytes in memory).
Result<RawInfo> inspect_raw(const ByteSource& source, const ExifReader& reader);

// The bytes of the chosen embedded JPEG; CoreError::UnsupportedPreviewSource
// with the path when the file has none that can be used.
Result<std::vector<std::uint8_t>> extract_preview_jpeg(const std::filesystem::path& path);
// The same from a file the caller opened; `path` names it in the error.
Result<std::vector<std::uint8_t>> extract_preview_jpeg(const ByteSource& file, const std::filesystem::path& path);

}  // namespace tovani::raw
