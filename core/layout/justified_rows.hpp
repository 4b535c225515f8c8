#pragma once
// Justified rows: photos of any shape laid out in rows of equal height that
// fill the available width exactly, as the stage shows a gallery. Pure and
// stateless; called on every render of the stage.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovani::layout {

// One photo to place, with its size as displayed (0 x 0 when unknown).
struct LayoutItem {
  std::string id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One placed photo. Width and height are whole pixels; `index` is the item's
// position in the input list.
struct PlacedItem {
  std::string id;
  std::size_t index = 0;
  float width = 0;
  float height = 0;
};

using Row = std::vector<PlacedItem>;

// Rows hold the items in input order, each exactly once. A row closes as soon
// as stretching it to `available_width` makes it no taller than
// `target_height`; the last, still open row keeps the target height unstretched.
// Empty input, a width or a target height not above 0 give no rows.
std::vector<Row> build_justified_rows(std::span<const LayoutItem> items, float available_width,
                                      float target_height, float gap);

}  // namespace tovani::layout
