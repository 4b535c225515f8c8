#include "model/photo_ids.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/workspace.hpp"

namespace tovani::model {
namespace {

using Ids = std::vector<std::string>;

// The comparisons that read items while `f` runs.
std::uint64_t contents_compared_by(const std::function<void()>& f) {
  const std::uint64_t before = PhotoIds::contents_compared();
  f();
  return PhotoIds::contents_compared() - before;
}

// Every way the list can change: each gives it a stamp no copy taken before
// holds, so the copy compares unequal. A change that a mutator forgot to
// stamp would leave the copy "equal" to a list that differs, and a save
// would skip it.
TEST(PhotoIds, EveryChangeGivesANewStampAndACopyTakenBeforeComparesUnequal) {
  struct Change {
    const char* what;
    std::function<void(PhotoIds&)> change;
    Ids after;
  };
  const Change changes[] = {
      {"push_back", [](PhotoIds& l) { l.push_back("d"); }, {"a", "b", "c", "d"}},
      {"insert", [](PhotoIds& l) { l.insert(l.begin() + 1, "d"); }, {"a", "d", "b", "c"}},
      {"erase one", [](PhotoIds& l) { l.erase(l.begin()); }, {"b", "c"}},
      {"erase a range", [](PhotoIds& l) { l.erase(l.begin() + 1, l.end()); }, {"a"}},
      {"clear", [](PhotoIds& l) { l.clear(); }, {}},
      {"assigned a vector",
       [](PhotoIds& l) {
         l = Ids{"c", "b", "a"};
       },
       {"c", "b", "a"}},
      {"assigned a braced list", [](PhotoIds& l) { l = {"x"}; }, {"x"}},
      {"assigned another list", [](PhotoIds& l) { l = PhotoIds(Ids{"y"}); }, {"y"}},
      {"copy-assigned another list",
       [](PhotoIds& l) {
         const PhotoIds other(Ids{"z"});
         l = other;
       },
       {"z"}},
      {"an element replaced", [](PhotoIds& l) { l.modify([](Ids& ids) { ids[1] = "e"; }); }, {"a", "e", "c"}},
      {"elements swapped", [](PhotoIds& l) { l.modify([](Ids& ids) { std::swap(ids[0], ids[2]); }); }, {"c", "b", "a"}},
      {"moved from", [](PhotoIds& l) { [[maybe_unused]] const PhotoIds taken(std::move(l)); }, {}},
      {"moved from by assignment",
       [](PhotoIds& l) {
         PhotoIds taken;
         taken = std::move(l);
       },
       {}},
      {"a change that fails half way",
       [](PhotoIds& l) {
         try {
           l.modify([](Ids& ids) {
             ids.push_back("f");
             throw std::runtime_error("out of memory");
           });
         } catch (const std::runtime_error&) {
         }
       },
       {"a", "b", "c", "f"}},
  };
  for (const Change& c : changes) {
    PhotoIds list(Ids{"a", "b", "c"});
    const PhotoIds before = list;
    c.change(list);
    EXPECT_EQ(list, c.after) << c.what;
    EXPECT_NE(list.stamp(), before.stamp()) << c.what;
    EXPECT_NE(list, before) << c.what;
    EXPECT_NE(before, list) << c.what;
  }
}

TEST(PhotoIds, CopiesCompareEqualWithoutReadingTheirItems) {
  PhotoIds list(Ids{"a", "b", "c"});
  const PhotoIds copied = list;
  PhotoIds assigned(Ids{"x"});
  assigned = list;
  PhotoIds moved_into = PhotoIds(list);
  PhotoIds move_assigned;
  move_assigned = PhotoIds(list);
  Gallery gallery;
  gallery.items = list;
  const Gallery gallery_copy = gallery;
  EXPECT_EQ(contents_compared_by([&] {
              EXPECT_EQ(copied, list);
              EXPECT_EQ(assigned, list);
              EXPECT_EQ(moved_into, list);
              EXPECT_EQ(move_assigned, list);
              EXPECT_EQ(gallery_copy, gallery);
              EXPECT_EQ(PhotoIds(), PhotoIds());
            }),
            0u);
}

// Lists made apart, or changed back, hold the same items under other stamps:
// they are compared by their items, and reading never stamps.
TEST(PhotoIds, ListsWithOtherStampsAreComparedByTheirItems) {
  const PhotoIds one(Ids{"a", "b"});
  PhotoIds other(Ids{"a"});
  other.push_back("b");
  EXPECT_EQ(contents_compared_by([&] { EXPECT_EQ(one, other); }), 1u);
  EXPECT_EQ(contents_compared_by([&] { EXPECT_NE(one, PhotoIds(Ids{"b", "a"})); }), 1u);
  EXPECT_EQ(one, (Ids{"a", "b"}));

  PhotoIds read(Ids{"a", "b"});
  const std::uint64_t stamp = read.stamp();
  std::size_t length = 0;
  for (const std::string& id : read) length += id.size();
  length += read[0].size() + read.front().size() + read.back().size() + read.begin()->size();
  length += read.size() + static_cast<std::size_t>(read.end() - read.begin());
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(read.stamp(), stamp) << "reading, even through a non-const list, changes nothing";
}

// What changed between two states of a list: kept lists are updated from
// it, so a wrong run would leave them showing another gallery.
TEST(PhotoIds, DifferenceNamesTheOneChangedRun) {
  struct Case {
    const char* what;
    Ids older;
    Ids newer;
    ItemsChange change;
  };
  const Case cases[] = {
      {"same items", {"a", "b"}, {"a", "b"}, {2, 0, 0}},
      {"one removed inside", {"a", "b", "c"}, {"a", "c"}, {1, 1, 0}},
      {"one added at the end", {"a", "b"}, {"a", "b", "c"}, {2, 0, 1}},
      {"one added in front", {"a", "b"}, {"c", "a", "b"}, {0, 0, 1}},
      {"a repeated id removed", {"a", "a", "a"}, {"a", "a"}, {2, 1, 0}},
      {"a run replaced", {"a", "b", "c", "d"}, {"a", "x", "y", "z", "d"}, {1, 2, 3}},
      {"everything replaced", {"a", "b"}, {"c"}, {0, 2, 1}},
      {"from empty", {}, {"a"}, {0, 0, 1}},
      {"to empty", {"a", "b"}, {}, {0, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PhotoIds older(c.older);
    PhotoIds newer = older;
    newer = c.newer;
    EXPECT_EQ(PhotoIds::difference(older, newer), c.change);
    const ItemsChange back = PhotoIds::difference(newer, older);
    EXPECT_EQ(back, (ItemsChange{c.change.at, c.change.inserted, c.change.removed}));
  }
}

}  // namespace
}  // namespace tovani::model
