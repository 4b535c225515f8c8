#include "ui/virtual_list.hpp"

#include <algorithm>
#include <cmath>

#include "ui/window.hpp"

namespace tovani::ui {

// ------------------------------------------------------------- RowExtents

RowExtents RowExtents::uniform(std::size_t count, float row_height, float gap) {
  RowExtents r;
  r.count_ = count;
  r.height_ = std::max(0.0f, row_height);
  r.gap_ = std::max(0.0f, gap);
  return r;
}

RowExtents RowExtents::varying(std::span<const float> heights, float gap) {
  RowExtents r;
  r.count_ = heights.size();
  r.gap_ = std::max(0.0f, gap);
  auto tops = std::make_shared<std::vector<float>>();
  tops->reserve(heights.size() + 1);
  float y = 0;
  for (float h : heights) {
    tops->push_back(y);
    y += std::max(0.0f, h) + r.gap_;
  }
  tops->push_back(y);
  r.tops_ = std::move(tops);
  return r;
}

RowExtents RowExtents::varying_after(const RowExtents& before, std::size_t kept, std::span<const float> later) {
  kept = std::min(kept, before.count_);
  RowExtents r;
  r.count_ = kept + later.size();
  r.gap_ = before.gap_;
  auto tops = std::make_shared<std::vector<float>>();
  tops->reserve(r.count_ + 1);
  if (before.tops_) {
    // The top of every kept row, and where the first later row starts.
    tops->assign(before.tops_->begin(), before.tops_->begin() + static_cast<std::ptrdiff_t>(kept) + 1);
  } else {
    // Equal rows: summed as varying() would sum them.
    float y = 0;
    for (std::size_t row = 0; row < kept; ++row) {
      tops->push_back(y);
      y += before.height_ + r.gap_;
    }
    tops->push_back(y);
  }
  // Each top is the sum of everything above it, added in row order as
  // varying() adds it; a difference added to the older tops could round
  // differently.
  float y = tops->back();
  for (float h : later) {
    y += std::max(0.0f, h) + r.gap_;
    tops->push_back(y);
  }
  r.tops_ = std::move(tops);
  return r;
}

float RowExtents::top(std::size_t row) const {
  if (tops_) return (*tops_)[std::min(row, count_)];
  return static_cast<float>(row) * (height_ + gap_);
}

float RowExtents::height(std::size_t row) const {
  if (tops_) return row < count_ ? (*tops_)[row + 1] - (*tops_)[row] - gap_ : 0.0f;
  return row < count_ ? height_ : 0.0f;
}

float RowExtents::total() const { return count_ == 0 ? 0.0f : top(count_) - gap_; }

std::pair<std::size_t, std::size_t> RowExtents::rows_between(float y0, float y1) const {
  if (count_ == 0 || !(y1 > y0) || y1 <= 0 || y0 >= total()) return {0, 0};
  std::size_t first = 0, end = 0;
  if (tops_) {
    const auto begin = tops_->begin(), last = tops_->begin() + static_cast<std::ptrdiff_t>(count_);
    // The last row starting at or above y0 (it may end in the gap above
    // y0: one row too many costs nothing), and every row starting above y1.
    first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, std::upper_bound(begin, last, y0) - begin - 1));
    end = static_cast<std::size_t>(std::lower_bound(begin, last, y1) - begin);
  } else {
    const float step = height_ + gap_;
    if (step <= 0) return {0, count_};
    first = y0 <= 0 ? 0 : static_cast<std::size_t>(std::floor(y0 / step));
    end = static_cast<std::size_t>(std::ceil(y1 / step));
  }
  return {std::min(first, count_), std::min(std::max(end, first), count_)};
}

// ----------------------------------------------------------- virtual_list

namespace {

// The band of the list in view, in list coordinates, from the last frame's
// placement and the scroll offset the toolkit keeps now.
std::pair<float, float> band_in_view(const std::string& key, float total) {
  Window* window = RenderScope::current();
  if (!window) return {0, total};
  float y0 = 0, y1 = window->viewport_size().height;
  if (const VirtualListPlacement* p = window->virtual_list_placement(key)) {
    const float offset = p->scroll_key.empty() ? 0.0f : window->scroll_offsets().get(p->scroll_key).y;
    y0 = p->clip_top + offset - p->origin;
    y1 = p->clip_bottom + offset - p->origin;
  }
  // An offset past the end that layout has not clamped yet shows the end.
  if (y0 >= total && y1 > y0) {
    const float height = y1 - y0;
    y1 = total;
    y0 = total - height;
  }
  return {y0, y1};
}

Div spacer(ElementId id, float height) { return div().id(std::move(id)).w_full().h(px(height)).flex_shrink_0(); }

}  // namespace

Div virtual_list(ElementId id, RowExtents rows, const std::function<AnyElement(std::size_t row)>& build_row,
                 std::size_t overscan) {
  const std::string key = id.key();
  const std::size_t count = rows.count();
  const auto [y0, y1] = band_in_view(key, rows.total());
  const auto [seen_first, seen_end] = rows.rows_between(y0, y1);
  const std::size_t first = seen_first - std::min(seen_first, overscan);
  const std::size_t end = std::min(count, std::max(seen_end, seen_first) + overscan);

  // Built in the order described in the header, placed in row order.
  std::vector<std::unique_ptr<Node>> built(end - first);
  auto build = [&](std::size_t row) {
    std::unique_ptr<Node> node = build_row(row).take();
    if (!node) node = div().take();
    if (node->id.empty()) node->id = ElementId(key + "/row", static_cast<std::int64_t>(row));
    node->style.height = px(rows.height(row));
    node->style.min_height = px(rows.height(row));
    node->style.shrink = 0;
    built[row - first] = std::move(node);
  };
  for (std::size_t row = first; row < seen_first; ++row) build(row);
  for (std::size_t row = std::max(seen_end, seen_first); row < end; ++row) build(row);
  for (std::size_t row = seen_end; row > seen_first; --row) build(row - 1);

  Div list = div().id(std::move(id)).w_full().flex_col().flex_shrink_0().gap_y(px(rows.gap()));
  // The spacers and the gaps next to them add up to the rows they stand for.
  if (first > 0) list.child(spacer(key + "/before", rows.top(first) - rows.gap()));
  for (auto& node : built) list.child(AnyElement(std::move(node)));
  if (end < count) list.child(spacer(key + "/after", rows.total() - rows.top(end)));
  list.node_ref().virtual_rows =
      std::make_unique<VirtualRowsInfo>(VirtualRowsInfo{key, std::move(rows), first, end, std::nullopt, {}});
  return list;
}

Div virtual_grid(ElementId id, std::size_t count, int columns, float row_height, float row_gap, float column_gap,
                 const std::function<AnyElement(std::size_t index)>& build_cell, std::size_t overscan) {
  const auto per_row = static_cast<std::size_t>(std::max(1, columns));
  const std::size_t row_count = (count + per_row - 1) / per_row;
  return virtual_list(
      std::move(id), RowExtents::uniform(row_count, row_height, row_gap),
      [&](std::size_t row) {
        Div line = div().grid(columns).gap_x(px(column_gap));
        for (std::size_t i = row * per_row; i < std::min(count, (row + 1) * per_row); ++i) line.child(build_cell(i));
        return AnyElement(std::move(line));
      },
      overscan);
}

Div bring_row_into_view(Div list, std::size_t row, std::string mark) {
  if (VirtualRowsInfo* info = list.node_ref().virtual_rows.get(); info && row < info->rows.count()) {
    info->reveal_row = row;
    info->reveal_mark = std::move(mark);
  }
  return list;
}

}  // namespace tovani::ui
