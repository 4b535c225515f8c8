#include "layout/justified_rows.hpp"

#include <cmath>

namespace tovani::layout {
namespace {

// Photos the scan could not measure take a common 3:2 shape rather than
// dividing by zero.
constexpr float kUnknownAspect = 1.5F;

float aspect_of(const LayoutItem& item) {
  if (item.width == 0 || item.height == 0) return kUnknownAspect;
  return static_cast<float>(item.width) / static_cast<float>(item.height);
}

// Nearest whole number, halves away from zero (std::round on float).
float round_half_away(float x) { return std::round(x); }

}  // namespace

std::vector<Row> build_justified_rows(std::span<const LayoutItem> items, float available_width,
                                      float target_height, float gap) {
  std::vector<Row> rows;
  // Written as negations so that NaN arguments also give no rows.
  if (items.empty() || !(available_width > 0.0F) || !(target_height > 0.0F)) return rows;

  // The aspects are needed twice per item (row height, then widths); computing
  // them once keeps the pass linear without recomputing divisions.
  std::vector<float> aspects;
  aspects.reserve(items.size());
  for (const LayoutItem& item : items) aspects.push_back(aspect_of(item));

  const auto place = [&](std::size_t begin, std::size_t end, float row_height, float scale) {
    Row row;
    row.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      row.push_back(PlacedItem{items[i].id, i, round_half_away(scale * aspects[i]), row_height});
    }
    return row;
  };

  std::size_t row_start = 0;
  float aspect_sum = 0.0F;
  for (std::size_t i = 0; i < items.size(); ++i) {
    aspect_sum += aspects[i];
    const std::size_t k = i + 1 - row_start;
    const float span = std::fmax(available_width - gap * static_cast<float>(k - 1), 1.0F);
    const float h = span / aspect_sum;
    if (h > target_height) continue;

    Row row = place(row_start, i + 1, round_half_away(h), h);
    float widths = 0.0F;
    for (const PlacedItem& placed : row) widths += placed.width;
    // Rounding each width may leave the row a pixel or two short or long; the
    // last photo absorbs that so the row meets the edge. A larger difference
    // means the span was clamped (gaps wider than the stage): leave it.
    const float residual = round_half_away(span - widths);
    if (std::fabs(residual) <= 2.0F * static_cast<float>(k)) row.back().width += residual;
    rows.push_back(std::move(row));
    row_start = i + 1;
    aspect_sum = 0.0F;
  }
  if (row_start < items.size()) {
    rows.push_back(place(row_start, items.size(), round_half_away(target_height), target_height));
  }
  return rows;
}

}  // namespace tovani::layout
