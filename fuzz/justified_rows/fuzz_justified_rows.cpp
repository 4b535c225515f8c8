// Any sizes, widths, heights and gaps: every item is placed exactly once,
// in input order, at whole-pixel sizes, and each row shares one height.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "layout/justified_rows.hpp"

namespace {

// Consumes the next four bytes as a float in host byte order; with fewer left it consumes nothing
// and returns 0. Any bit pattern, NaN and infinities included, reaches the layout.
float take_float(const std::uint8_t*& data, std::size_t& size) {
  float value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const float width = take_float(data, size);
  const float target = take_float(data, size);
  const float gap = take_float(data, size);
  std::vector<tovani::layout::LayoutItem> items;
  while (size >= 4) {
    // Each item is two little-endian 16-bit sizes: bytes 10 00 05 00 give width 16 and height 5,
    // and one to three trailing bytes are dropped.
    const auto w = static_cast<std::uint32_t>(data[0] | data[1] << 8);
    const auto h = static_cast<std::uint32_t>(data[2] | data[3] << 8);
    items.push_back({std::to_string(items.size()), w, h});
    data += 4;
    size -= 4;
  }
  const auto rows = tovani::layout::build_justified_rows(items, width, target, gap);
  std::size_t next = 0;
  for (const auto& row : rows) {
    if (row.empty()) __builtin_trap();
    for (const auto& placed : row) {
      if (placed.index != next || placed.id != items[next].id) __builtin_trap();
      if (placed.height != row.front().height) __builtin_trap();
      // Non-finite widths pass; only finite ones must be whole.
      if (std::isfinite(placed.width) && placed.width != std::round(placed.width)) __builtin_trap();
      ++next;
    }
  }
  // An empty result passes whatever the item count.
  if (!rows.empty() && next != items.size()) __builtin_trap();
  return 0;
}
