#include "cache/raw_source.hpp"

#include <array>

namespace tovani::cache {

// Stand-in until the RAW inspector lands: the extension list is fixed and
// short, and a RAW file yields no picture yet.
bool is_raw_source_extension(std::string_view lower_extension) {
  static constexpr std::array<std::string_view, 8> kRaw{"arw", "cr2", "cr3", "nef", "raf", "dng", "orf", "rw2"};
  for (std::string_view raw : kRaw)
    if (raw == lower_extension) return true;
  return false;
}

Result<std::vector<unsigned char>> read_raw_preview(const std::filesystem::path& source) {
  return fail(CoreError::UnsupportedPreviewSource{source});
}

}  // namespace tovani::cache
