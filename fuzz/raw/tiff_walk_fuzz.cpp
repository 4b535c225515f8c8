// The TIFF walk (IFD chains, SubIFDs, Exif IFDs, maker notes) and the text
// rules it feeds, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/inspect.hpp"
#include "raw/tiff_walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovani::raw::MemorySource source(std::span(data, size));
  (void)tovani::raw::walk_tiff_ifd(source);
  // The whole inspection also dispatches RAF headers.
  (void)tovani::raw::inspect_raw(source, tovani::raw::null_exif_reader());
  return 0;
}
