#include "layout/rejustify.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layout/row_shape.hpp"

namespace tovani::layout {
namespace {

// How many rows back a row over the same shapes is looked for: enough for
// the pattern of rows over a few repeating shapes to come round again.
constexpr std::size_t kRepeatSearchRows = 12;
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// For how many items, up to `limit`, the aspects from `a` and from `b` are
// the same bit for bit.
std::size_t matching_length(std::span<const float> aspects, std::size_t a, std::size_t b, std::size_t limit) {
  constexpr std::size_t kBlock = 256;
  std::size_t n = 0;
  while (limit - n >= kBlock && std::memcmp(&aspects[a + n], &aspects[b + n], kBlock * sizeof(float)) == 0) {
    n += kBlock;
  }
  while (n < limit && same_bits(aspects[a + n], aspects[b + n])) ++n;
  return n;
}

// Brings a layout up to date in its own vectors. The new rows and widths
// are written over the older ones from the first row the change may alter,
// in order; the older rows and widths still to be read (to find where the
// rows meet, and the rows after) are kept ahead of the writing by a gap:
// older row i is at rows[i + row_gap_], the older width of item p at
// widths[p + width_gap_].
class Rejustifier {
 public:
  Rejustifier(JustifiedLayout& layout, std::span<const float> aspects, std::size_t at, std::size_t removed,
              std::size_t inserted)
      : rows_(layout.rows),
        widths_(layout.widths),
        aspects_(aspects),
        removed_(removed),
        inserted_(inserted),
        changed_end_(at + inserted),
        old_rows_(layout.rows.size()) {
    // A closed row depends only on where it starts and on its own items, so
    // the rows that end at or before `at` stay. The first row to lay again
    // is the one holding the item at `at`; a change at the end lays the last
    // row again, which may have been left open and so take the new items.
    const auto holding = std::ranges::upper_bound(rows_, at, {}, &RowRange::end);
    first_ = holding != rows_.end() ? static_cast<std::size_t>(holding - rows_.begin())
                                    : (rows_.empty() ? 0 : rows_.size() - 1);
    next_row_ = first_;
    next_item_ = first_ < rows_.size() ? rows_[first_].begin : 0;
    old_row_ = first_;
    // New items written at p are read as older ones from p - inserted +
    // removed on: a gap of the items gained keeps them apart. One move of
    // the widths after (the move that the end would make anyway).
    if (inserted_ > removed_) {
      width_gap_ = inserted_ - removed_;
      widths_.insert(widths_.begin() + static_cast<std::ptrdiff_t>(next_item_), width_gap_, 0.0F);
    }
  }

  std::size_t kept_rows() const { return first_; }

  // Whether the next row starts, at or after the changed run, where an
  // older row ended (the same items, inserted - removed places on): it then
  // starts on the same item as the older one did, and every row after is the
  // older one, moved.
  bool meets_older() {
    if (next_item_ < changed_end_) return false;
    release_older_before(next_item_);
    if (old_row_ == old_rows_ || older(old_row_).end + inserted_ != next_item_ + removed_) return false;
    met_ = old_row_;
    return true;
  }

  bool done() const { return next_item_ == aspects_.size() || met_ != kNoRow; }

  // Lays the next row out, as justify does.
  void lay(float available_width, float target_height, float gap) {
    const RowShape row = next_row(aspects_, next_item_, available_width, target_height, gap);
    const std::size_t n = row.end - next_item_;
    place_row(aspects_.subspan(next_item_, n), row, std::span<float>(widths_).subspan(next_item_, n));
    make_room(1);
    rows_[next_row_++] = {next_item_, row.end, row.height};
    next_item_ = row.end;
  }

  // A row a little before whose photos have the shapes of those from the
  // next row's start on (bit for bit), so that the next row is that row
  // again: the nearest such, or kNoRow.
  std::size_t repeated_row() const {
    for (std::size_t r = next_row_; r > 0 && next_row_ - r < kRepeatSearchRows; --r) {
      const RowRange& earlier = rows_[r - 1];
      const std::size_t n = earlier.end - earlier.begin;
      if (n <= aspects_.size() - next_item_ && same_bits(aspects_[earlier.begin], aspects_[next_item_]) &&
          matching_length(aspects_, earlier.begin, next_item_, n) == n) {
        return r - 1;
      }
    }
    return kNoRow;
  }

  // Copies the rows from `source` (a repeated_row) to the last one again and
  // again, for as long as the photos from the next row's start repeat their
  // shapes: the photos from the source's start on then repeat every
  // `period` items, and so do the rows over them and their widths. One
  // compare of the aspects, then plain copies. Returns the rows copied.
  std::size_t copy_repeats(std::size_t source) {
    const std::size_t start = next_item_;
    const std::size_t from = rows_[source].begin;
    const std::size_t period = start - from;
    const std::size_t block_rows = next_row_ - source;
    // At least the source row, whose photos repeat (repeated_row).
    const std::size_t same = matching_length(aspects_, from, start, aspects_.size() - start);
    std::array<RowRange, kRepeatSearchRows> block;
    std::copy_n(rows_.begin() + static_cast<std::ptrdiff_t>(source), block_rows, block.begin());

    // The rows, block after block, that end where the photos still repeat:
    // whole blocks, then the block's first rows that still fit.
    const std::size_t whole_blocks = same / period;
    std::size_t last_rows = 0;
    while (last_rows < block_rows && block[last_rows].end - from <= same - whole_blocks * period) ++last_rows;
    const std::size_t copied = whole_blocks * block_rows + last_rows;
    const std::size_t items = (last_rows > 0 ? block[last_rows - 1].end - from : 0) + whole_blocks * period;
    // Only the older rows from where the copies end on may still be read.
    release_older_before(start + items);
    make_room(copied);
    RowRange* out = rows_.data() + next_row_;
    for (std::size_t b = 0, shift = period; b <= whole_blocks; ++b, shift += period) {
      for (std::size_t k = 0; k < (b < whole_blocks ? block_rows : last_rows); ++k) {
        *out++ = {block[k].begin + shift, block[k].end + shift, block[k].height};
      }
    }

    // The widths repeat every `period` items too: the first period from the
    // source rows, then doubling copies of what is copied already.
    float* widths = widths_.data();
    const std::size_t head = std::min(period, items);
    std::copy_n(widths + from, head, widths + start);
    for (std::size_t done = head; done < items;) {
      const std::size_t n = std::min(done, items - done);
      std::copy_n(widths + start, n, widths + start + done);
      done += n;
    }
    next_row_ += copied;
    next_item_ += items;
    return copied;
  }

  // Moves the older rows after the meeting point (if any) and their widths
  // behind the new ones, and trims both vectors.
  void finish() {
    if (met_ == kNoRow) {
      rows_.resize(next_row_);
      widths_.resize(aspects_.size());
      return;
    }
    const auto tail_rows = rows_.begin() + static_cast<std::ptrdiff_t>(met_ + 1 + row_gap_);
    const auto rows_end = rows_.begin() + static_cast<std::ptrdiff_t>(old_rows_ + row_gap_);
    const auto new_tail = rows_.begin() + static_cast<std::ptrdiff_t>(next_row_);
    std::copy(tail_rows, rows_end, new_tail);  // never later than where the rows are now
    rows_.resize(next_row_ + static_cast<std::size_t>(rows_end - tail_rows));
    // The later rows keep their widths and heights; their items move by
    // inserted - removed: one pass of index adds.
    for (auto row = new_tail; row != rows_.end(); ++row) {
      row->begin = row->begin + inserted_ - removed_;
      row->end = row->end + inserted_ - removed_;
    }
    const std::size_t old_item = next_item_ + removed_ - inserted_;
    if (width_gap_ == 0 && old_item != next_item_) {
      std::copy(widths_.begin() + static_cast<std::ptrdiff_t>(old_item), widths_.end(),
                widths_.begin() + static_cast<std::ptrdiff_t>(next_item_));
    }
    widths_.resize(aspects_.size());
  }

 private:
  const RowRange& older(std::size_t r) const { return rows_[r + row_gap_]; }

  // Older rows that end before the older item of `item` are never read
  // again: nothing can meet them any more.
  void release_older_before(std::size_t item) {
    while (old_row_ < old_rows_ && older(old_row_).end + inserted_ < item + removed_) ++old_row_;
  }

  // Makes room for `n` more new rows without writing over an older row that
  // may still be read: the gap before those grows (at least doubling, so it
  // grows a few times at most).
  void make_room(std::size_t n) {
    const std::size_t needed = next_row_ + n;
    if (old_row_ == old_rows_) {
      if (rows_.size() < needed) rows_.resize(needed);
      return;
    }
    if (needed <= old_row_ + row_gap_) return;
    const std::size_t grow = std::max({needed - (old_row_ + row_gap_), row_gap_, std::size_t{16}});
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(old_row_ + row_gap_), grow, RowRange{});
    row_gap_ += grow;
  }

  std::vector<RowRange>& rows_;
  std::vector<float>& widths_;
  std::span<const float> aspects_;
  std::size_t removed_, inserted_, changed_end_;
  std::size_t old_rows_;
  std::size_t first_ = 0;
  std::size_t next_row_ = 0, next_item_ = 0;  // where the next new row goes, and its first item
  std::size_t old_row_ = 0;                   // older rows before this one are never read again
  std::size_t row_gap_ = 0, width_gap_ = 0;
  std::size_t met_ = kNoRow;
};

}  // namespace

JustifiedLayout rejustify(JustifiedLayout before, std::span<const float> aspects, std::size_t at, std::size_t removed,
                          std::size_t inserted, float available_width, float target_height, float gap,
                          RejustifyWork* work) {
  RejustifyWork done;
  const std::size_t old_count = before.widths.size();
  const bool fits =
      at <= old_count && removed <= old_count - at && inserted <= aspects.size() &&
      aspects.size() - inserted + removed == old_count &&
      (old_count == 0 ? before.rows.empty() : !before.rows.empty() && before.rows.back().end == old_count);
  if (!fits || aspects.empty() || !(available_width > 0.0F) || !(target_height > 0.0F)) {
    JustifiedLayout layout = justify(aspects, available_width, target_height, gap);
    done.laid_rows = layout.rows.size();
    if (work) *work = done;
    return layout;
  }
  if (removed == 0 && inserted == 0) {
    done.kept_rows = before.rows.size();
    if (work) *work = done;
    return before;
  }

  // Rows are laid until they meet the older ones. A gallery whose shapes
  // repeat may never meet them once an item is taken out (every later row
  // then holds other photos than before): there rows over the same shapes
  // as a few rows before are copied, for as long as the shapes repeat.
  Rejustifier rows(before, aspects, at, removed, inserted);
  bool copied = false;
  while (!rows.done() && !rows.meets_older()) {
    if (const std::size_t source = copied ? kNoRow : rows.repeated_row(); source != kNoRow) {
      done.copied_rows += rows.copy_repeats(source);
      copied = true;
      continue;
    }
    copied = false;
    rows.lay(available_width, target_height, gap);
    ++done.laid_rows;
  }
  rows.finish();
  done.kept_rows = rows.kept_rows();
  if (work) *work = done;
  return before;
}

}  // namespace tovani::layout
