/*
 * Tests `build_justified_rows`, which packs photos into rows of one shared height: every closed
 * row fills the width exactly, and the last, open row stays at the target height. `photos` makes
 * items with ids in input order. `shapes` reduces each row to its height and widths and checks
 * along the way that the photos of a row share a height. `expect_shapes` compares those shapes
 * exactly, which works because the layout gives whole-pixel sizes. The tests cover empty or
 * unusable input, the rounding residual, exact-target rows, unknown sizes, extreme and negative
 * gaps, and order across rows.
 */
#include "layout/justified_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tovani::layout {
namespace {

// Stage-like settings: a target row height of 215 and a 16-pixel gap.
constexpr float kStageTarget = 215.0F;
constexpr float kStageGap = 16.0F;

std::vector<LayoutItem> photos(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> sizes) {
  std::vector<LayoutItem> items;
  // Ids follow the index, p0, p1 and so on, so order checks can match ids to positions.
  for (auto [w, h] : sizes) items.push_back({"p" + std::to_string(items.size()), w, h});
  return items;
}

struct Shape {
  float height;
  std::vector<float> widths;
};

std::vector<Shape> shapes(const std::vector<Row>& rows) {
  std::vector<Shape> out;
  for (const Row& row : rows) {
    // `row.front()` assumes each row holds at least one photo.
    Shape s{row.front().height, {}};
    for (const PlacedItem& p : row) {
      EXPECT_EQ(p.height, s.height) << "every photo of a row has the row's height";
      s.widths.push_back(p.width);
    }
    out.push_back(s);
  }
  return out;
}

void expect_shapes(const std::vector<Row>& rows, const std::vector<Shape>& expected) {
  const auto got = shapes(rows);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t r = 0; r < got.size(); ++r) {
    EXPECT_EQ(got[r].height, expected[r].height) << "row " << r;
    EXPECT_EQ(got[r].widths, expected[r].widths) << "row " << r;
  }
}

TEST(JustifiedRows, NothingToPlaceGivesNoRows) {
  const auto items = photos({{6000, 4000}});
  // No items, a width of zero, negative or NaN, or a target of zero or less all give no rows
  // rather than an error.
  EXPECT_TRUE(build_justified_rows({}, 1000, kStageTarget, kStageGap).empty());
  EXPECT_TRUE(build_justified_rows(items, 0, kStageTarget, kStageGap).empty());
  EXPECT_TRUE(build_justified_rows(items, -5, kStageTarget, kStageGap).empty());
  EXPECT_TRUE(build_justified_rows(items, 1000, 0, kStageGap).empty());
  EXPECT_TRUE(build_justified_rows(items, 1000, -1, kStageGap).empty());
  EXPECT_TRUE(build_justified_rows(items, std::numeric_limits<float>::quiet_NaN(), kStageTarget, kStageGap).empty());
}

TEST(JustifiedRows, FullRowIsStretchedAndLastOpenRowKeepsTargetHeight) {
  const auto items = photos({{6000, 4000}, {6000, 4000}, {6000, 4000}, {6000, 4000}, {6000, 4000}, {6000, 4000}});
  const auto rows = build_justified_rows(items, 1000, kStageTarget, kStageGap);
  // 4 x 238 + 3 x 16 = 1000; the last two are R(322.5) = 323 wide, not stretched.
  expect_shapes(rows, {{159, {238, 238, 238, 238}}, {215, {323, 323}}});
}

TEST(JustifiedRows, ResidualOfRoundingGoesToTheLastPhoto) {
  const auto items = photos({{3000, 2000}, {3000, 2000}, {2000, 3000}, {3000, 2000}});
  // h is about 184.26; widths 276, 276, 123, 276 sum to 951 of a 952 span.
  expect_shapes(build_justified_rows(items, 1000, kStageTarget, kStageGap), {{184, {276, 276, 123, 277}}});
}

TEST(JustifiedRows, PanoramaAndSquareShareARow) {
  const auto items = photos({{3000, 1000}, {1000, 1000}});
  // Aspects 3 and 1 over a span of 700 - 16 = 684 give h = 684 / 4 = 171, so the widths are 3 x
  // 171 = 513 and 171.
  expect_shapes(build_justified_rows(items, 700, kStageTarget, kStageGap), {{171, {513, 171}}});
}

TEST(JustifiedRows, RowClosesWhenItsHeightEqualsTheTargetExactly) {
  // 800 / 2 = 400 = target: the first photo is a complete row on its own.
  const auto items = photos({{2000, 1000}, {2000, 1000}});
  // A gap of 0 makes the span the whole width of 800.
  expect_shapes(build_justified_rows(items, 800, 400, 0), {{400, {800}}, {400, {800}}});
}

TEST(JustifiedRows, UnknownSizeCountsAsThreeByTwo) {
  struct Case {
    std::uint32_t w, h;
  };
  // A zero in either dimension counts as unknown, not only both.
  for (const Case c : {Case{0, 0}, Case{0, 4000}, Case{6000, 0}}) {
    const std::vector<LayoutItem> items{{"x", c.w, c.h}};
    // Open last row at the target height: R(100 x 1.5) = 150.
    expect_shapes(build_justified_rows(items, 1000, 100, kStageGap), {{100, {150}}});
  }
}

TEST(JustifiedRows, GapsWiderThanTheStageClampTheSpanToOnePixel) {
  // One square alone is 10 high (above 5); with a second one the span
  // 10 - 100 clamps to 1, h = 0.5: height R(0.5) = 1, widths 1 and 1, and the
  // residual R(1 - 2) = -1 is within 2k, so the last width becomes 0.
  const auto items = photos({{1000, 1000}, {1000, 1000}});
  expect_shapes(build_justified_rows(items, 10, 5, 100), {{1, {1, 0}}});
}

TEST(JustifiedRows, NegativeGapIsAccepted) {
  const auto items = photos({{1000, 1000}, {1000, 1000}});
  // Span 100 + 20 = 120, h = 60 <= 70.
  expect_shapes(build_justified_rows(items, 100, 70, -20), {{60, {60, 60}}});
}

TEST(JustifiedRows, IndicesAndIdsFollowInputOrderAcrossRows) {
  std::vector<LayoutItem> items;
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{6000, 4000}, {4000, 6000}, {1000, 1000}, {0, 0},
                                                           {8000, 2000}, {3000, 2000}, {2000, 3000}};
  // Five rounds of seven sizes, including an unknown one and a panorama, make 35 items spread over
  // several rows.
  for (int round = 0; round < 5; ++round)
    for (auto [w, h] : sizes) items.push_back({"id" + std::to_string(items.size()), w, h});
  const auto rows = build_justified_rows(items, 1234, kStageTarget, kStageGap);
  std::size_t next = 0;
  for (const Row& row : rows) {
    ASSERT_FALSE(row.empty());
    for (const PlacedItem& p : row) {
      EXPECT_EQ(p.index, next);
      EXPECT_EQ(p.id, items[next].id);
      // Every width is a whole number, which is what makes the exact sums below possible.
      EXPECT_EQ(p.width, std::round(p.width));
      ++next;
    }
  }
  EXPECT_EQ(next, items.size());
  // Every closed row fills the width exactly.
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
    // Only rows before the last are checked; the last is open and need not fill the width.
    float total = kStageGap * static_cast<float>(rows[r].size() - 1);
    for (const PlacedItem& p : rows[r]) total += p.width;
    EXPECT_EQ(total, 1234.0F) << "row " << r;
  }
}

}  // namespace
}  // namespace tovani::layout
