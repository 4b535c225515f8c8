#include "scanner/metadata_sources.hpp"

#include <array>

namespace tovani::scanner {

// Stand-ins until the EXIF reader and the RAW inspector land: no facts.
ExifFacts exif_facts(const std::filesystem::path&) { return {}; }

RawFacts raw_facts(const std::filesystem::path&) { return {}; }

bool is_raw_file_extension(std::string_view lower_extension) {
  static constexpr std::array<std::string_view, 8> kRaw{"arw", "cr2", "cr3", "nef", "raf", "dng", "orf", "rw2"};
  for (std::string_view raw : kRaw)
    if (raw == lower_extension) return true;
  return false;
}

}  // namespace tovani::scanner
