#pragma once
// Lists too long to build whole: rows of known heights of which a frame
// builds only those in view, plus a few on either side, from their index.
// The rows before and after stand in as empty boxes of their total height,
// so the list's size, the scroll extent, scrolling and everything built
// look and behave as if every row were there.
//
//   return div().id("sheet").overflow_y_scroll().child(
//       virtual_grid("cells", photos.size(), 3, 104, 10, 10,
//                    [&](std::size_t i) { return cell(photos[i]); }));
//
// The visible band is worked out from where the list and its nearest
// scrolling ancestor were in the last frame and the ancestor's scroll offset
// now (the offset the toolkit keeps by id, as for every scroll area). When
// the frame turns out to need rows that were not built (the list moved, or
// appeared for the first time at a scroll offset), the window builds its
// tree again before it draws.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/elements.hpp"

namespace tovani::ui {

// The heights of a list's rows and the gap between rows: all rows equal, or
// each its own (their tops summed once, when the extents are made, and
// shared by copies). Positions are in list coordinates, 0 at the top.
class RowExtents {
 public:
  RowExtents() = default;
  static RowExtents uniform(std::size_t count, float row_height, float gap);
  static RowExtents varying(std::span<const float> heights, float gap);
  // The extents of rows of which the first `kept` are `before`'s (`kept` is
  // at most before.count()) and the rest have the heights `later`, with
  // `before`'s gap: the same, bit for bit, as varying() over all of them.
  // Only the later rows are summed; the kept rows' tops are copied.
  static RowExtents varying_after(const RowExtents& before, std::size_t kept, std::span<const float> later);

  std::size_t count() const { return count_; }
  float gap() const { return gap_; }
  float top(std::size_t row) const;
  float height(std::size_t row) const;
  // Every row and the gaps between them.
  float total() const;
  // The rows that overlap [y0, y1), as [first, end).
  std::pair<std::size_t, std::size_t> rows_between(float y0, float y1) const;

 private:
  std::size_t count_ = 0;
  float height_ = 0;
  float gap_ = 0;
  // Varying rows: the top of every row, then where a row after the last
  // would start.
  std::shared_ptr<const std::vector<float>> tops_;
};

// What a built list records on its node, for the window to check after
// layout that the rows in view were built.
struct VirtualRowsInfo {
  std::string key;  // the list's id key
  RowExtents rows;
  std::size_t first = 0;  // built rows: [first, end)
  std::size_t end = 0;
  // The row to bring into view, built or not, and its mark (see
  // bring_row_into_view).
  std::optional<std::size_t> reveal_row;
  std::string reveal_mark;
};

// A column of `rows.count()` rows separated by `rows.gap()`, of which only
// the rows in view and `overscan` more on each side are built by
// `build_row(row)`. Each built row is laid out at its extent's height and
// gets the id ("<list id>/row", row) unless it has one. Rows are built
// nearest the top of the view last: a view that starts work while it builds
// its rows (and serves the newest request first) reaches the top of what is
// seen first.
Div virtual_list(ElementId id, RowExtents rows, const std::function<AnyElement(std::size_t row)>& build_row,
                 std::size_t overscan = 2);

// `count` cells in rows of `columns` equal columns, each row `row_height`
// high, built by `build_cell(index)` for the rows in view.
// Sizes in px.
Div virtual_grid(ElementId id, std::size_t count, int columns, float row_height, float row_gap, float column_gap,
                 const std::function<AnyElement(std::size_t index)>& build_cell, std::size_t overscan = 2);

// Marks `row` of a list made by virtual_list or virtual_grid (a grid's row
// holds `columns` cells) to be brought into view by the nearest scrolling
// ancestor, as Interactive::bring_into_view does for an element (when the
// mark is new there, and kept in view when the layout moves it). The row
// need not be built: the scrolling shows it, and the frame then builds it.
Div bring_row_into_view(Div list, std::size_t row, std::string mark);

}  // namespace tovani::ui
