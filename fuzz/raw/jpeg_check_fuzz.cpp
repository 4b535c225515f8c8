// The JPEG candidate check and the marker walk under it on arbitrary bytes,
// as a whole and from an offset and length taken from the input itself, and
// the choice among repeated candidates.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "raw/jpeg_candidate.hpp"
#include "raw/jpeg_markers.hpp"
#include "raw/metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovani::raw::MemorySource source(std::span(data, size));
  (void)tovani::raw::check_jpeg_candidate(source, 0, size, std::nullopt);
  (void)tovani::raw::find_jpeg_frame_header(source, 0, size, 1024);
  if (size >= 16) {
    std::uint64_t offset = 0, length = 0;
    std::memcpy(&offset, data, 8);
    std::memcpy(&length, data + 8, 8);
    offset %= size + 1;
    const auto once = tovani::raw::check_jpeg_candidate(source, offset, length, std::uint8_t{1});
    // A repeated candidate answers as the first check did.
    tovani::raw::PreviewChoice choice(source);
    const bool first = choice.offer(offset, length, std::uint8_t{1});
    if (first != once.has_value() || choice.offer(offset, length, std::nullopt) != first) __builtin_trap();
  }
  (void)tovani::raw::normalize_exif_datetime(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
