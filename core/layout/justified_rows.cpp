#include "layout/justified_rows.hpp"

#include <cmath>

#include "layout/row_shape.hpp"

namespace tovani::layout {
namespace {

// Photos the scan could not measure take a common 3:2 shape rather than
// dividing by zero.
constexpr float kUnknownAspect = 1.5F;

// Nearest whole number, halves away from zero (std::round on float).
float round_half_away(float x) { return std::round(x); }

}  // namespace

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
