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

// The same rows for photos given by their aspects (aspect_of).
JustifiedLayout justify(std::span<const float> aspects, float available_width, float target_height, float gap);

// What rejustify did: the rows it kept from the older layout as they were,
// the rows it laid out again, and the rows it copied from an earlier row
// over the same shapes. The rest are the older layout's last rows, moved to
// their new items.
struct RejustifyWork {
  std::size_t kept_rows = 0;  // the first kept_rows rows are `before`'s, unchanged
  std::size_t laid_rows = 0;
  std::size_t copied_rows = 0;
};

// The layout of `aspects` after one run of items changed: the older list's
// items [at, at + removed) gave way to `aspects`' [at, at + inserted), the
// items before and after being the same in both. `before` is justify() of
// the older list with the same width, target height and gap. The result is
// exactly justify(aspects, ...) (every range, height and width, bit for bit),
// but only the rows from the one holding `at` to where the rows meet the
// older ones again are laid out; the rows after that are moved, their widths
// unchanged. Between, a row over the same shapes (bit for bit) as one a few
// rows before is copied from it rather than laid out. A change that does not
// fit `before` (sizes that disagree) is laid out whole.
JustifiedLayout rejustify(JustifiedLayout before, std::span<const float> aspects, std::size_t at, std::size_t removed,
                          std::size_t inserted, float available_width, float target_height, float gap,
                          RejustifyWork* work = nullptr);

}  // namespace tovani::layout
