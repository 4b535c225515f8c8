#include "layout/rejustify.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "views/allocation_counter.hpp"

namespace tovani::layout {
namespace {

// Stage-like settings, narrow and wide ones, gaps wider than the stage (the
// span clamps to one pixel), no gap and a negative one.
struct Settings {
  float width, target, gap;
};
constexpr Settings kSettings[] = {{1234, 215, 16}, {800, 215, 16}, {2560, 215, 16}, {300, 400, 0},
                                  {10, 5, 100},    {100, 70, -20}, {215, 215, 16}};

// A small generator with its own arithmetic, so that the cases are the same
// whatever the standard library's distributions do.
class Shapes {
 public:
  explicit Shapes(std::uint32_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(engine_() % n); }
  float unit() { return static_cast<float>(engine_() >> 8) / 16777216.0F; }
  // Mostly ordinary photos, some panoramas and slivers, and many of the
  // same common shapes, which make rows repeat.
  float aspect() {
    switch (below(8)) {
      case 0:
        return 8.0F + 40.0F * unit();  // panorama
      case 1:
        return 0.02F + 0.1F * unit();  // sliver
      case 2:
        return 1.5F;  // landscape
      case 3:
        return 2.0F / 3.0F;  // portrait
      default:
        return 0.4F + 2.2F * unit();  // anything between
    }
  }
  std::vector<float> aspects(std::size_t n) {
    std::vector<float> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(aspect());
    return out;
  }

 private:
  std::mt19937 engine_;
};

struct Change {
  std::size_t at, removed, inserted;
};

std::vector<float> apply(const std::vector<float>& older, Change c, const std::vector<float>& run) {
  std::vector<float> newer(older.begin(), older.begin() + static_cast<std::ptrdiff_t>(c.at));
  newer.insert(newer.end(), run.begin(), run.end());
  newer.insert(newer.end(), older.begin() + static_cast<std::ptrdiff_t>(c.at + c.removed), older.end());
  return newer;
}

std::vector<std::uint32_t> bits(const std::vector<float>& values) {
  std::vector<std::uint32_t> out;
  for (const float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

// rejustify against justify from scratch: the same rows, and the same widths
// bit for bit.
testing::AssertionResult same_as_from_scratch(const JustifiedLayout& got, const std::vector<float>& newer, Settings s) {
  const JustifiedLayout expected = justify(newer, s.width, s.target, s.gap);
  if (got.rows != expected.rows) {
    std::ostringstream out;
    out << "rows differ: " << got.rows.size() << " rows against " << expected.rows.size();
    for (std::size_t r = 0; r < std::min(got.rows.size(), expected.rows.size()); ++r) {
      if (got.rows[r] == expected.rows[r]) continue;
      out << "; first at row " << r << ": [" << got.rows[r].begin << ", " << got.rows[r].end << ") h "
          << got.rows[r].height << " against [" << expected.rows[r].begin << ", " << expected.rows[r].end << ") h "
          << expected.rows[r].height;
      break;
    }
    return testing::AssertionFailure() << out.str();
  }
  if (bits(got.widths) != bits(expected.widths)) return testing::AssertionFailure() << "widths differ";
  return testing::AssertionSuccess();
}

// A change at one of the places that matter: the start, the end, the last
// row, a row's first item, anywhere.
Change pick_change(Shapes& g, const std::vector<float>& older, const JustifiedLayout& before) {
  const std::size_t n = older.size();
  std::size_t at = 0;
  switch (g.below(6)) {
    case 0:
      at = 0;
      break;
    case 1:
      at = n;
      break;
    case 2:
      at = before.rows.empty()
               ? 0
               : before.rows.back().begin + g.below(before.rows.back().end - before.rows.back().begin + 1);
      break;
    case 3:
      at = before.rows.empty() ? 0 : before.rows[g.below(before.rows.size())].begin;
      break;
    default:
      at = g.below(n + 1);
      break;
  }
  const std::size_t room = n - at;
  std::size_t removed = 0;
  switch (g.below(4)) {
    case 0:
      removed = 0;
      break;
    case 1:
      removed = std::min<std::size_t>(1, room);
      break;
    case 2:
      removed = g.below(std::min<std::size_t>(room, 12) + 1);
      break;
    default:
      removed = g.below(room + 1);
      break;  // up to everything after `at`
  }
  std::size_t inserted = 0;
  switch (g.below(4)) {
    case 0:
      inserted = 0;
      break;
    case 1:
      inserted = 1;
      break;
    default:
      inserted = g.below(25);
      break;
  }
  if (removed == 0 && inserted == 0) inserted = 1;
  return {at, removed, inserted};
}

TEST(Rejustify, EqualsLayingOutAgainForRandomChanges) {
  Shapes g(20261214);
  for (int round = 0; round < 4000; ++round) {
    const Settings s = kSettings[g.below(std::size(kSettings))];
    std::size_t n = 0;
    switch (g.below(5)) {
      case 0:
        n = g.below(3);
        break;  // 0, 1 or 2 items
      case 1:
        n = g.below(12);
        break;
      default:
        n = g.below(300);
        break;
    }
    std::vector<float> older = g.aspects(n);
    // Several changes in a row, each starting from the last result, as the
    // stage keeps its layout from one change to the next.
    JustifiedLayout layout = justify(older, s.width, s.target, s.gap);
    for (int step = 0; step < 3; ++step) {
      const Change c = pick_change(g, older, layout);
      const std::vector<float> run = g.aspects(c.inserted);
      const std::vector<float> newer = apply(older, c, run);
      JustifiedLayout got = rejustify(std::move(layout), newer, c.at, c.removed, c.inserted, s.width, s.target, s.gap);
      ASSERT_TRUE(same_as_from_scratch(got, newer, s))
          << "round " << round << " step " << step << ": " << older.size() << " items, at " << c.at << " removed "
          << c.removed << " inserted " << c.inserted << ", width " << s.width;
      layout = std::move(got);
      older = newer;
    }
  }
}

TEST(Rejustify, EdgeCasesEqualLayingOutAgain) {
  const Settings s = kSettings[0];
  const std::vector<float> five{1.5F, 1.5F, 0.6667F, 1.5F, 1.5F};
  const std::vector<float> none;
  struct Case {
    const char* what;
    std::vector<float> older;
    Change change;
    std::vector<float> run;
  };
  const Case cases[] = {
      {"everything removed", five, {0, 5, 0}, {}},
      {"inserted into nothing", none, {0, 0, 3}, {1.5F, 0.5F, 2.0F}},
      {"the only item replaced", {1.5F}, {0, 1, 1}, {0.7F}},
      {"appended to the open row", five, {5, 0, 1}, {1.5F}},
      {"last item removed", five, {4, 1, 0}, {}},
      {"nothing changed", five, {2, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    const JustifiedLayout before = justify(c.older, s.width, s.target, s.gap);
    const std::vector<float> newer = apply(c.older, c.change, c.run);
    EXPECT_TRUE(same_as_from_scratch(
        rejustify(before, newer, c.change.at, c.change.removed, c.change.inserted, s.width, s.target, s.gap), newer, s))
        << c.what;
  }
}

TEST(Rejustify, ChangeThatDoesNotFitTheOlderLayoutIsLaidOutWhole) {
  const Settings s = kSettings[0];
  Shapes g(7);
  const std::vector<float> older = g.aspects(40);
  const JustifiedLayout before = justify(older, s.width, s.target, s.gap);
  const std::vector<float> newer = g.aspects(41);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Change change;
    float width;
  };
  const Case cases[] = {
      {"sizes disagree", {3, 1, 1}, s.width},
      {"run past the end", {39, 5, 6}, s.width},
      {"at past the end", {45, 0, 1}, s.width},
      {"more inserted than there are", {0, 0, 50}, s.width},
      {"no width", {3, 0, 1}, 0},
      {"width not a number", {3, 0, 1}, nan},
  };
  for (const Case& c : cases) {
    RejustifyWork work;
    const JustifiedLayout got =
        rejustify(before, newer, c.change.at, c.change.removed, c.change.inserted, c.width, s.target, s.gap, &work);
    EXPECT_TRUE(same_as_from_scratch(got, newer, {c.width, s.target, s.gap})) << c.what;
    EXPECT_EQ(work.kept_rows, 0U) << c.what;
  }
  // A layout made without rows (no width then) for a list that had items.
  const JustifiedLayout empty = justify(older, 0, s.target, s.gap);
  EXPECT_TRUE(same_as_from_scratch(rejustify(empty, newer, 3, 0, 1, s.width, s.target, s.gap), newer, s));
}

// The work done for one change in a large gallery: the rows laid out again
// are a handful, whatever the gallery's size.
TEST(Rejustify, ChangeInALargeGalleryLaysOutAHandfulOfRows) {
  constexpr std::size_t kItems = 100'000;
  Shapes g(99);
  // Varied shapes, and the pattern of one camera's landscapes with a
  // portrait every fifth photo, whose rows never meet the older ones again
  // once a photo is taken out.
  std::vector<float> varied = g.aspects(kItems);
  std::vector<float> pattern;
  for (std::size_t i = 0; i < kItems; ++i) pattern.push_back(i % 5 == 2 ? 2.0F / 3.0F : 1.5F);
  std::vector<float> landscapes(kItems, 1.5F);
  struct List {
    const char* what;
    const std::vector<float>& aspects;
  };
  for (const List& list : {List{"varied", varied}, List{"pattern", pattern}, List{"landscapes", landscapes}}) {
    for (const float width : {1234.0F, 1600.0F, 2560.0F}) {
      const Settings s{width, 215, 16};
      const JustifiedLayout before = justify(list.aspects, s.width, s.target, s.gap);
      for (const Change c : {Change{kItems / 2, 1, 0}, Change{kItems / 2 + 3, 0, 1}, Change{kItems / 3, 3, 5},
                             Change{0, 1, 0}, Change{kItems - 1, 1, 0}}) {
        const std::vector<float> newer = apply(list.aspects, c, std::vector<float>(c.inserted, 0.8F));
        RejustifyWork work;
        const JustifiedLayout got =
            rejustify(before, newer, c.at, c.removed, c.inserted, s.width, s.target, s.gap, &work);
        const std::string where =
            std::string(list.what) + ", width " + std::to_string(width) + ", at " + std::to_string(c.at);
        ASSERT_TRUE(same_as_from_scratch(got, newer, s)) << where;
        EXPECT_LE(work.laid_rows, 24U) << where;
        // Every row that ends before the change is kept as it was.
        std::size_t ending_before = 0;
        while (ending_before + 1 < before.rows.size() && before.rows[ending_before].end <= c.at) ++ending_before;
        EXPECT_EQ(work.kept_rows, ending_before) << where;
      }
    }
  }
}

// The layout is brought up to date in its own vectors: a change to a large
// gallery, of varied shapes or of repeating ones (whose every later row
// changes), allocates nothing of the gallery's size.
TEST(Rejustify, MovedInLayoutIsUpdatedInItsOwnVectors) {
  constexpr std::size_t kItems = 100'000;
  constexpr std::size_t kSmall = 64 * 1024;  // the layout itself is over 800 KiB
  Shapes g(3);
  std::vector<float> varied = g.aspects(kItems);
  std::vector<float> pattern;
  for (std::size_t i = 0; i < kItems; ++i) pattern.push_back(i % 5 == 2 ? 2.0F / 3.0F : 1.5F);
  for (const std::vector<float>* list : {&varied, &pattern}) {
    const Settings s{1600, 215, 16};
    const std::vector<float> fewer = apply(*list, {kItems / 2, 1, 0}, {});
    JustifiedLayout layout = justify(*list, s.width, s.target, s.gap);
    // Taken out, put back, taken out again: what the lightbox's key does.
    for (int press = 0; press < 3; ++press) {
      const bool take_out = press % 2 == 0;
      const std::vector<float>& newer = take_out ? fewer : *list;
      app::testing::AllocationCounter counter;
      layout =
          rejustify(std::move(layout), newer, kItems / 2, take_out ? 1 : 0, take_out ? 0 : 1, s.width, s.target, s.gap);
      EXPECT_LT(counter.bytes(), kSmall) << "press " << press;
      ASSERT_TRUE(same_as_from_scratch(layout, newer, s)) << "press " << press;
    }
  }
}

}  // namespace
}  // namespace tovani::layout
