#pragma once
// Justified rows: photos of any shape laid out in rows of equal height that
// fill the available width exactly, as the stage shows a gallery. Pure and
// stateless; the stage calls it when its photos or its width change.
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

// The displayed shape of a photo (width over height); photos of unknown
// size take a common 3:2 shape.
float aspect_of(std::uint32_t width, std::uint32_t height);

// One row of a JustifiedLayout: the items [begin, end) of the input.
struct RowRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  float height = 0;

  friend bool operator==(const RowRange&, const RowRange&) = default;
};

// The rows of build_justified_rows without the ids: ranges of the input and
// every item's width in input order. Two allocations however many photos
// it places, so a gallery of any size is laid out in one light pass.
struct JustifiedLayout {
  std::vector<RowRange> rows;
  std::vector<float> widths;
};

// Rows hold the items in input order, each exactly once. A row closes as soon
// as stretching it to `available_width` makes it no taller than
// `target_height`; the last, still open row keeps the target height unstretched.
// Empty input, a width or a target height not above 0 give no rows.
std::vector<Row> build_justified_rows(std::span<const LayoutItem> items, float available_width, float target_height,
                                      float gap);

// The same rows for photos given by their aspects (aspect_of). After a
// change to the photos, rejustify (layout/rejustify.hpp) gives the same
// result from the layout before it.
JustifiedLayout justify(std::span<const float> aspects, float available_width, float target_height, float gap);

}  // namespace tovani::layout
