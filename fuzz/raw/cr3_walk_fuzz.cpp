// The CR3 box walk and the direct CMT parse on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/bmff_walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovani::raw::MemorySource source(std::span(data, size));
  (void)tovani::raw::walk_bmff_boxes(source, tovani::raw::null_exif_reader());
  (void)tovani::raw::parse_cmt_ifd0(std::span(data, size));
  return 0;
}
