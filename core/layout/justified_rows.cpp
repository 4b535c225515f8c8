#include "layout/justified_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovani::layout {
namespace {

// Photos the scan could not measure take a common 3:2 shape rather than
// dividing by zero.
constexpr float kUnknownAspect = 1.5F;

// Nearest whole number, halves away from zero (std::round on float).
float round_half_away(float x) { return std::round(x); }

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
// on `begin` and the items from there, which is what lets rejustify keep
// rows. The aspects are summed from the row's start in item order; any other
// order could round differently.
RowShape next_row(std::span<const float> aspects, std::size_t begin, float available_width, float target_height,
                  float gap) {
  float aspect_sum = 0.0F;
  for (std::size_t i = begin; i < aspects.size(); ++i) {
    aspect_sum += aspects[i];
    const std::size_t k = i + 1 - begin;
    const float span = std::fmax(available_width - gap * static_cast<float>(k - 1), 1.0F);
    const float h = span / aspect_sum;
    if (h > target_height) continue;
    return {i + 1, round_half_away(h), h, span, true};
  }
  return {aspects.size(), round_half_away(target_height), target_height, 0.0F, false};
}

// Writes the widths of a row's photos, given their aspects.
void place_row(std::span<const float> row_aspects, const RowShape& row, std::span<float> widths) {
  for (std::size_t i = 0; i < row_aspects.size(); ++i) widths[i] = round_half_away(row.scale * row_aspects[i]);
  if (!row.closed) return;
  float sum = 0.0F;
  for (const float width : widths) sum += width;
  // Rounding each width may leave the row a pixel or two short or long; the
  // last photo absorbs that so the row meets the edge. A larger difference
  // means the span was clamped (gaps wider than the stage): leave it.
  const float residual = round_half_away(row.span - sum);
  if (std::fabs(residual) <= 2.0F * static_cast<float>(widths.size())) widths.back() += residual;
}

// How many rows back a row that repeats is looked for: enough for the
// pattern of rows over a few repeating shapes to come round again.
constexpr std::size_t kRepeatSearchRows = 12;
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// Puts `with` in place of v[from, to): the elements after move once.
template <class T>
void replace_range(std::vector<T>& v, std::size_t from, std::size_t to, std::span<const T> with) {
  const std::size_t common = std::min(to - from, with.size());
  std::ranges::copy(with.first(common), v.begin() + static_cast<std::ptrdiff_t>(from));
  const auto tail = v.begin() + static_cast<std::ptrdiff_t>(from + common);
  if (with.size() > common) {
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), with.begin() + static_cast<std::ptrdiff_t>(common),
             with.end());
  } else {
    v.erase(tail, v.begin() + static_cast<std::ptrdiff_t>(to));
  }
}

}  // namespace

float aspect_of(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return kUnknownAspect;
  return static_cast<float>(width) / static_cast<float>(height);
}

JustifiedLayout justify(std::span<const float> aspects, float available_width, float target_height, float gap) {
  JustifiedLayout layout;
  // Written as negations so that NaN arguments also give no rows.
  if (aspects.empty() || !(available_width > 0.0F) || !(target_height > 0.0F)) return layout;
  layout.widths.resize(aspects.size());
  for (std::size_t begin = 0; begin < aspects.size();) {
    const RowShape row = next_row(aspects, begin, available_width, target_height, gap);
    const std::size_t count = row.end - begin;
    place_row(aspects.subspan(begin, count), row, std::span<float>(layout.widths).subspan(begin, count));
    layout.rows.push_back({begin, row.end, row.height});
    begin = row.end;
  }
  return layout;
}

JustifiedLayout rejustify(JustifiedLayout before, std::span<const float> aspects, std::size_t at, std::size_t removed,
                          std::size_t inserted, float available_width, float target_height, float gap,
                          RejustifyWork* work) {
  RejustifyWork done;
  const std::size_t old_count = before.widths.size();
  std::vector<RowRange>& rows = before.rows;
  const bool fits = at <= old_count && removed <= old_count - at && inserted <= aspects.size() &&
                    aspects.size() - inserted + removed == old_count &&
                    (old_count == 0 ? rows.empty() : !rows.empty() && rows.back().end == old_count);
  if (!fits || aspects.empty() || !(available_width > 0.0F) || !(target_height > 0.0F)) {
    JustifiedLayout layout = justify(aspects, available_width, target_height, gap);
    done.laid_rows = layout.rows.size();
    if (work) *work = done;
    return layout;
  }
  if (removed == 0 && inserted == 0) {
    done.kept_rows = rows.size();
    if (work) *work = done;
    return before;
  }

  // A closed row depends only on where it starts and on its own items, so
  // the rows that end at or before `at` stay. The first row to lay again is
  // the one holding the item at `at`; a change at the end lays the last row
  // again, which may have been left open and so take the new items.
  const auto holding = std::ranges::upper_bound(rows, at, {}, &RowRange::end);
  const std::size_t first =
      holding != rows.end() ? static_cast<std::size_t>(holding - rows.begin()) : (rows.empty() ? 0 : rows.size() - 1);
  const std::size_t begin = first < rows.size() ? rows[first].begin : 0;

  // The new rows from `first` on, and their widths from `begin` on.
  std::vector<RowRange> laid;
  std::vector<float> laid_widths;
  const auto new_row = [&](std::size_t r) { return r < first ? rows[r] : laid[r - first]; };
  const auto new_widths_of = [&](const RowRange& row) {
    return row.begin < begin ? before.widths.data() + row.begin : laid_widths.data() + (row.begin - begin);
  };

  // Rows are laid until one ends, at or after the changed run, where an
  // older row ended (the same items, `inserted - removed` places on): the
  // next row then starts on the same item as the older one did, and so
  // every row after is the older one, moved.
  const std::size_t changed_end = at + inserted;  // from here on the older items from at + removed
  std::size_t old_row = first;                    // older rows are passed once, in step with the new ones
  std::size_t met = rows.size();
  const auto meets_older = [&](std::size_t row_start) {
    if (row_start < changed_end) return false;
    const std::size_t old_start = row_start - inserted + removed;
    while (old_row < rows.size() && rows[old_row].end < old_start) ++old_row;
    if (old_row == rows.size() || rows[old_row].end != old_start) return false;
    met = old_row;
    return true;
  };

  // Rows that repeat: where the photos from a row start are the same (bit
  // for bit) as those of a row a little before, the row is that row again.
  // A gallery whose shapes repeat (one camera's landscapes, a regular
  // pattern of portraits) may never meet its older rows after an item is
  // taken out, every later row holding other photos than before; there
  // such rows are copied, one compare and copy of their aspects and widths
  // (O(items) of plain compares and copies), instead of laid out again.
  const std::size_t count = aspects.size();
  const auto same_aspects = [&](std::size_t a, std::size_t b, std::size_t n) {
    return std::memcmp(aspects.data() + a, aspects.data() + b, n * sizeof(float)) == 0;
  };
  const auto repeated_row = [&](std::size_t row_start) {
    const std::size_t laid_end = first + laid.size();
    for (std::size_t r = laid_end; r > 0 && laid_end - r < kRepeatSearchRows; --r) {
      const RowRange earlier = new_row(r - 1);
      const std::size_t n = earlier.end - earlier.begin;
      if (n <= count - row_start && same_aspects(earlier.begin, row_start, n)) return r - 1;
    }
    return kNoRow;
  };
  const auto copy_rows_from = [&](std::size_t source, std::size_t& row_start) {
    for (std::size_t r = source; row_start < count; ++r) {
      const RowRange earlier = new_row(r);
      const std::size_t n = earlier.end - earlier.begin;
      if (n > count - row_start || !same_aspects(earlier.begin, row_start, n)) return;
      laid_widths.resize(laid_widths.size() + n);
      std::copy_n(new_widths_of(earlier), n, laid_widths.end() - static_cast<std::ptrdiff_t>(n));
      laid.push_back({row_start, row_start + n, earlier.height});
      ++done.copied_rows;
      row_start += n;
      if (meets_older(row_start)) return;
    }
  };

  bool copied = false;
  for (std::size_t b = begin; b < count && !meets_older(b);) {
    if (const std::size_t source = copied ? kNoRow : repeated_row(b); source != kNoRow) {
      copy_rows_from(source, b);
      copied = true;
      continue;
    }
    copied = false;
    const RowShape row = next_row(aspects, b, available_width, target_height, gap);
    const std::size_t n = row.end - b;
    laid_widths.resize(laid_widths.size() + n);
    place_row(aspects.subspan(b, n), row, std::span<float>(laid_widths).last(n));
    laid.push_back({b, row.end, row.height});
    ++done.laid_rows;
    b = row.end;
  }

  // Splice the laid rows and their widths in place of the older ones. The
  // later rows keep their widths and heights; their ranges move by the
  // change in length. Both are one move of the vectors' tails and one pass
  // of index adds over the later rows (O(rows + items) of plain copies and
  // adds, nothing laid out again).
  const std::size_t old_stop = met < rows.size() ? met + 1 : rows.size();
  const std::size_t old_items_end = met < rows.size() ? rows[met].end : old_count;
  replace_range(before.widths, begin, old_items_end, std::span<const float>(laid_widths));
  replace_range(rows, first, old_stop, std::span<const RowRange>(laid));
  for (std::size_t r = first + laid.size(); r < rows.size(); ++r) {
    rows[r].begin = rows[r].begin + inserted - removed;
    rows[r].end = rows[r].end + inserted - removed;
  }
  done.kept_rows = first;
  if (work) *work = done;
  return before;
}

std::vector<Row> build_justified_rows(std::span<const LayoutItem> items, float available_width, float target_height,
                                      float gap) {
  std::vector<float> aspects;
  aspects.reserve(items.size());
  for (const LayoutItem& item : items) aspects.push_back(aspect_of(item.width, item.height));
  const JustifiedLayout layout = justify(aspects, available_width, target_height, gap);

  std::vector<Row> rows;
  rows.reserve(layout.rows.size());
  for (const RowRange& range : layout.rows) {
    Row row;
    row.reserve(range.end - range.begin);
    for (std::size_t i = range.begin; i < range.end; ++i) {
      row.push_back(PlacedItem{items[i].id, i, layout.widths[i], range.height});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tovani::layout
