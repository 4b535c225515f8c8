#pragma once
// One step of the justified rows' greedy pass, shared by justify and
// rejustify so that both make the same rows, bit for bit.
#include <cstddef>
#include <span>

namespace tovani::layout {

// A row as the greedy pass closes it: the items up to `end`, its height, and
// what makes its widths.
struct RowShape {
  std::size_t end = 0;
  float height = 0;  // whole pixels
  float scale = 0;   // an item's width is scale x aspect, rounded
  float span = 0;    // a closed row: the width its photos fill between the gaps
  bool closed = false;
};

// The row that starts at `begin` (before the last item): it closes as soon
// as stretching it to the width makes it no taller than the target, or
// stays open at the target height when the items run out. It depends only
// on `begin` and the items from there. The aspects are summed from the row's
// start in item order; any other order could round differently.
RowShape next_row(std::span<const float> aspects, std::size_t begin, float available_width, float target_height,
                  float gap);

// Writes the widths of a row's photos, given their aspects.
void place_row(std::span<const float> row_aspects, const RowShape& row, std::span<float> widths);

}  // namespace tovani::layout
