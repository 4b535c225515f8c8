#include "layout/justified_rows.hpp"

#include <cmath>

namespace tovani::layout {
namespace {

// Photos the scan could not measure take a common 3:2 shape rather than
// dividing by zero.
constexpr float kUnknownAspect = 1.5F;

// Nearest whole number, halves away from zero (std::round on float).
float round_half_away(float x) { return std::round(x); }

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

  const auto place = [&](std::size_t begin, std::size_t end, float row_height, float scale) {
    for (std::size_t i = begin; i < end; ++i) layout.widths[i] = round_half_away(scale * aspects[i]);
    layout.rows.push_back({begin, end, row_height});
  };

  std::size_t row_start = 0;
  float aspect_sum = 0.0F;
  for (std::size_t i = 0; i < aspects.size(); ++i) {
    aspect_sum += aspects[i];
    const std::size_t k = i + 1 - row_start;
    const float span = std::fmax(available_width - gap * static_cast<float>(k - 1), 1.0F);
    const float h = span / aspect_sum;
    if (h > target_height) continue;

    place(row_start, i + 1, round_half_away(h), h);
    float widths = 0.0F;
    for (std::size_t j = row_start; j <= i; ++j) widths += layout.widths[j];
    // Rounding each width may leave the row a pixel or two short or long; the
    // last photo absorbs that so the row meets the edge. A larger difference
    // means the span was clamped (gaps wider than the stage): leave it.
    const float residual = round_half_away(span - widths);
    if (std::fabs(residual) <= 2.0F * static_cast<float>(k)) layout.widths[i] += residual;
    row_start = i + 1;
    aspect_sum = 0.0F;
  }
  if (row_start < aspects.size()) {
    place(row_start, aspects.size(), round_half_away(target_height), target_height);
  }
  return layout;
}

std::vector<Row> build_justified_rows(std::span<const LayoutItem> items, float available_width,
                                      float target_height, float gap) {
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
