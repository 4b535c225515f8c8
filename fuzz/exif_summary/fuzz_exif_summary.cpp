// The EXIF summary of a photo file as the scan reads it, through the
// project's own IO: the bytes come from a byte source (as from an opened
// file), the EXIF block is taken out by our own walks (a JPEG's markers, a
// PNG's or WebP's chunks), cut down to the summary's entries and only then
// handed to Exiv2. The RAW inspector runs as well, with Exiv2 reading the
// CR3 metadata blocks and the chosen preview's EXIF.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/exif_reader.hpp"
#include "raw/inspect.hpp"
#include "scanner/exif_summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovani;
  const raw::MemorySource file(std::span(data, size));
  const raw::CachedSource cached(file);
  const scanner::ExifSummary summary = scanner::read_photo_exif(cached, raw::exiv2_exif_reader());
  if (summary.orientation < 1 || summary.orientation > 8) __builtin_trap();
  (void)raw::inspect_raw(file, raw::exiv2_exif_reader());
  return 0;
}
