#pragma once
// The RAW side of the preview cache: which extensions are RAW files and the
// JPEG picture a RAW file carries, both owned by the RAW inspector.
#include <filesystem>
#include <string_view>
#include <vector>

#include "model/error.hpp"

namespace tovani::cache {

// True for the RAW extensions (ASCII lower-cased text expected).
bool is_raw_source_extension(std::string_view lower_extension);

// The bytes of the JPEG embedded in a RAW file; UnsupportedPreviewSource
// when it has none.
Result<std::vector<unsigned char>> read_raw_preview(const std::filesystem::path& source);

}  // namespace tovani::cache
