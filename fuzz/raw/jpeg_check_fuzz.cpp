// The JPEG candidate check on arbitrary bytes, as a whole and from an
// offset and length taken from the input itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "raw/jpeg_candidate.hpp"
#include "raw/metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovani::raw::MemorySource source(std::span(data, size));
  (void)tovani::raw::check_jpeg_candidate(source, 0, size, std::nullopt);
  if (size >= 16) {
    std::uint64_t offset = 0, length = 0;
    std::memcpy(&offset, data, 8);
    std::memcpy(&length, data + 8, 8);
    (void)tovani::raw::check_jpeg_candidate(source, offset % (size + 1), length, std::uint8_t{1});
  }
  (void)tovani::raw::normalize_exif_datetime(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
