// The preview decode path as the cache runs it, without the disk: content
// sniffed (a file of no known picture format is taken for a RAW file and
// its embedded JPEG decoded), then decoded into a thumbnail within a budget.
// A budget below the libFuzzer memory limit keeps a legitimately large
// picture a refusal, so memory beyond it is the decoder's, not the input's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cache/decode_budget.hpp"
#include "cache/preview_cache.hpp"
#include "cache/preview_image.hpp"
#include "raw/inspect.hpp"

namespace {

constexpr std::uint64_t kFuzzBudgetBytes = 256ULL << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovani;
  static cache::DecodeBudget budget(kFuzzBudgetBytes);
  const raw::MemorySource file(std::span(data, size));
  std::vector<std::uint8_t> embedded;
  std::optional<raw::MemorySource> embedded_source;
  const raw::ByteSource* picture = &file;
  cache::ImageFormat format = cache::sniff_image_format(std::span(data, size));
  if (format == cache::ImageFormat::Unknown) {
    auto bytes = raw::extract_preview_jpeg(file, "fuzz.nef");
    if (!bytes) return 0;
    embedded = std::move(*bytes);
    picture = &embedded_source.emplace(embedded);
    format = cache::ImageFormat::Jpeg;
  }
  auto image = cache::decode_preview(*picture, format, cache::kThumbnailBound, static_cast<std::uint8_t>(size % 9),
                                     budget);
  if (image && (vips_image_get_width(image->get()) > static_cast<int>(cache::kThumbnailBound) ||
                vips_image_get_height(image->get()) > static_cast<int>(cache::kThumbnailBound))) {
    __builtin_trap();
  }
  if (budget.in_use() != 0) __builtin_trap();
  return 0;
}
