#pragma once
// Justified rows brought up to date after one run of photos changed, in
// the time of the rows the change alters rather than of the whole gallery.
#include <cstddef>
#include <span>

#include "layout/justified_rows.hpp"

namespace tovani::layout {

// What rejustify did: the rows it kept from the older layout as they were,
// the rows it laid out again, and the rows it copied from earlier rows over
// the same shapes. The rest are the older layout's last rows, moved to their
// new items.
struct RejustifyWork {
  std::size_t kept_rows = 0;  // the first kept_rows rows are `before`'s, unchanged
  std::size_t laid_rows = 0;
  std::size_t copied_rows = 0;
};

// The layout of `aspects` after one run of items changed: the older list's
// items [at, at + removed) gave way to `aspects`' [at, at + inserted), the
// items before and after being the same in both (a model::ItemsChange).
// `before` is justify() of the older list with the same width, target
// height and gap. The result is exactly justify(aspects, ...): every range,
// height and width, bit for bit.
//
// Only the rows from the one holding `at` to where the new rows meet the
// older ones again are laid out; the rows after are the older ones, moved.
// Where the photos repeat the shapes of a few rows before (a camera's
// landscapes, a regular pattern of portraits), rows are copied from those.
// `before`'s vectors become the result's: moved in, no vector of the
// layout's size is allocated, and beyond the rows laid the work is moves of
// the vectors' tails, index adds over the later rows and compares and copies
// of repeating rows (plain O(rows + items) passes). A change that does not
// fit `before` (sizes that disagree) is laid out whole.
JustifiedLayout rejustify(JustifiedLayout before, std::span<const float> aspects, std::size_t at, std::size_t removed,
                          std::size_t inserted, float available_width, float target_height, float gap,
                          RejustifyWork* work = nullptr);

}  // namespace tovani::layout
