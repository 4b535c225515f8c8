// The TIFF walk (IFD chains, SubIFDs, Exif IFDs, maker notes), the text
// rules it feeds, and the summary block handed to the EXIF reader for TIFF
// files, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/inspect.hpp"
#include "raw/primary_exif_block.hpp"
#include "raw/tiff_walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovani::raw::MemorySource source(std::span(data, size));
  (void)tovani::raw::walk_tiff_ifd(source);
  // The whole inspection also dispatches RAF headers.
  (void)tovani::raw::inspect_raw(source, tovani::raw::null_exif_reader());
  // The summary block must itself be a TIFF block the walk can read.
  if (const auto block = tovani::raw::primary_exif_block(source)) {
    (void)tovani::raw::walk_tiff_ifd(tovani::raw::MemorySource(*block));
  }
  return 0;
}
