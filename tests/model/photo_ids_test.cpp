#include "model/photo_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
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

// The pairs of items compared, and the ids copied, while `f` runs.
std::uint64_t items_compared_by(const std::function<void()>& f) {
  const std::uint64_t before = PhotoIds::items_compared();
  f();
  return PhotoIds::items_compared() - before;
}
std::uint64_t ids_copied_by(const std::function<void()>& f) {
  const std::uint64_t before = PhotoIds::ids_copied();
  f();
  return PhotoIds::ids_copied() - before;
}

// Ids as long as a photo's, too long to live inside the string; `distinct`
// of them, repeated.
std::string photo_id(std::size_t n) { return "photo-" + std::to_string(1000000000 + n); }
Ids numbered(std::size_t count, std::size_t distinct = 0) {
  Ids ids;
  for (std::size_t i = 0; i < count; ++i) ids.push_back(photo_id(distinct ? i % distinct : i));
  return ids;
}

// The largest chunk: what one change may copy.
constexpr std::size_t kChunk = 512;

// Chunks of a few hundred ids: a copy costs about a 256th of the items.
void expect_chunked(const PhotoIds& list, const char* what = "") {
  EXPECT_LE(list.chunk_count(), list.size() / 128 + 1) << what << ": " << list.size() << " items";
  EXPECT_GE(list.chunk_count() * kChunk, list.size()) << what;
  EXPECT_EQ(list.chunk_count() == 0, list.empty()) << what;
}

// A change of one id, on a copy of `list`, copies at most one chunk (and
// a neighbour it joins, when it shrinks below the smallest).
void expect_each_change_copies_one_chunk(const PhotoIds& list) {
  for (std::size_t at = 0; at < list.size(); at += 61) {
    PhotoIds copy = list;
    EXPECT_LE(ids_copied_by([&] { copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(at)); }), kChunk + kChunk / 4)
        << "at " << at << " of " << list.size();
  }
}

ItemsChange naive_difference(const Ids& older, const Ids& newer) {
  const std::size_t shorter = std::min(older.size(), newer.size());
  std::size_t at = 0;
  while (at < shorter && older[at] == newer[at]) ++at;
  std::size_t tail = 0;
  while (tail < shorter - at && older[older.size() - 1 - tail] == newer[newer.size() - 1 - tail]) ++tail;
  return {at, older.size() - at - tail, newer.size() - at - tail};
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

// Every save copies the galleries that changed for the thread that writes
// them: a copy takes the chunks, and a change copies at most the chunk it
// touches, whatever the list holds.
TEST(PhotoIds, ACopyTakesTheChunksAndAChangeCopiesOnlyTheChunkItTouches) {
  const Ids ids = numbered(100000);
  PhotoIds list(ids);
  PhotoIds copy;
  EXPECT_EQ(ids_copied_by([&] { copy = list; }), 0u);
  EXPECT_EQ(copy.chunk_count(), list.chunk_count());
  expect_chunked(list);

  EXPECT_LE(ids_copied_by([&] { list.erase(list.begin() + 50000); }), kChunk);
  EXPECT_EQ(ids_copied_by([&] { list.erase(list.begin() + 49990); }), 0u)
      << "a chunk copied for this list alone changes in place";
  EXPECT_LE(ids_copied_by([&] { list.insert(list.begin() + 70000, "new"); }), kChunk);
  EXPECT_LE(ids_copied_by([&] { list.push_back("last"); }), kChunk);
  EXPECT_LE(ids_copied_by([&] { list.erase(list.begin() + 10, list.begin() + 20000); }), 2 * kChunk)
      << "a range copies the two chunks it cuts into";
  EXPECT_TRUE(std::ranges::equal(copy, ids)) << "the copy holds what the list held";
  EXPECT_EQ(list.size(), ids.size() - 2 + 2 - 19990);
  expect_chunked(list);

  PhotoIds built;
  EXPECT_EQ(ids_copied_by([&] {
              for (const std::string& id : ids) built.push_back(id);
            }),
            0u)
      << "a list no other holds is built in place";
  EXPECT_TRUE(std::ranges::equal(built, ids));
  expect_chunked(built);
}

// Kept lists are brought up to date from `difference` after each edit, and
// saves compare lists changed and changed back: both read only the chunks
// the two lists do not share.
TEST(PhotoIds, DifferenceAndEqualityReadOnlyTheChunksTheListsDoNotShare) {
  const PhotoIds older(numbered(100000));
  PhotoIds newer = older;
  newer.erase(newer.begin() + 60000);
  ItemsChange change;
  EXPECT_LE(items_compared_by([&] { change = PhotoIds::difference(older, newer); }), 2 * kChunk);
  EXPECT_EQ(change, (ItemsChange{60000, 1, 0}));

  newer.insert(newer.begin() + 60000, older[60000]);
  EXPECT_NE(newer.stamp(), older.stamp());
  EXPECT_LE(items_compared_by([&] { EXPECT_EQ(newer, older); }), kChunk);
  EXPECT_LE(items_compared_by([&] { change = PhotoIds::difference(older, newer); }), 2 * kChunk);
  EXPECT_EQ(change, (ItemsChange{100000, 0, 0}));
}

// The writer reads its copy of a gallery on its own thread while the
// studio goes on editing the gallery: the copy must not see the edits.
TEST(PhotoIds, ACopyReadOnAnotherThreadKeepsItsItemsWhileTheListChanges) {
  const Ids ids = numbered(20000);
  PhotoIds list(ids);
  std::atomic<int> unlike{0};
  std::thread reader([&unlike, &ids, copy = PhotoIds(list)] {
    for (int pass = 0; pass < 20; ++pass) {
      if (!std::ranges::equal(copy, ids)) ++unlike;
    }
  });
  Ids model = ids;
  for (std::size_t i = 0; i < 4000; ++i) {
    const auto erased = static_cast<std::ptrdiff_t>((i * 7919) % model.size());
    list.erase(list.begin() + erased);
    model.erase(model.begin() + erased);
    const auto inserted = static_cast<std::ptrdiff_t>((i * 104729) % (model.size() + 1));
    list.insert(list.begin() + inserted, "edit-" + std::to_string(i));
    model.insert(model.begin() + inserted, "edit-" + std::to_string(i));
  }
  reader.join();
  EXPECT_EQ(unlike.load(), 0);
  EXPECT_EQ(list, model);
}

// Once the writer has let go of its copy, the chunks the list alone holds
// again change in place, and after the writer's reads of them (the thread
// sanitizer build tells if not; a small list, since it forgets the reads
// of a long run).
TEST(PhotoIds, ChunksACopyLetGoOfChangeInPlaceAfterItsReads) {
  const Ids ids = numbered(2000);
  PhotoIds list(ids);
  // Relaxed: they order nothing, so only the list's own hold on its chunks
  // puts the reader's reads before the edits.
  std::atomic<bool> let_go{false};
  std::atomic<bool> edited{false};
  // Waits at most 30 s for `flag`.
  const auto wait_for = [](const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    return flag.load(std::memory_order_relaxed);
  };
  std::size_t unlike = 0;
  std::thread reader([&, copy = PhotoIds(list)]() mutable {
    std::size_t k = 0;
    for (const std::string& id : copy) unlike += id == ids[k++] ? 0u : 1u;
    copy = PhotoIds();
    let_go.store(true, std::memory_order_relaxed);
    // Alive until the edits are done, so that the sanitizer still knows
    // this thread's reads when they come.
    wait_for(edited);
  });
  EXPECT_TRUE(wait_for(let_go)) << "the reader did not finish in 30 s";
  Ids model = ids;
  EXPECT_EQ(ids_copied_by([&] {
              for (std::size_t i = 0; i < 200; ++i) {
                const auto at = static_cast<std::ptrdiff_t>((i * 7919) % model.size());
                list.erase(list.begin() + at);
                model.erase(model.begin() + at);
              }
            }),
            0u);
  edited.store(true, std::memory_order_relaxed);
  reader.join();
  EXPECT_EQ(unlike, 0u);
  EXPECT_EQ(list, model);
}

// Iterators walk and jump across chunks of uneven sizes as through a vector.
TEST(PhotoIds, IteratorsWalkAndJumpAcrossChunks) {
  PhotoIds list(numbered(3000));
  Ids model = numbered(3000);
  // Uneven chunks: some split, some shrunk.
  for (std::size_t i = 0; i < 400; ++i) {
    const std::size_t at = (i * 37) % 700;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), "inserted-" + std::to_string(i));
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), "inserted-" + std::to_string(i));
    const std::size_t gone = 1500 + (i * 13) % 900;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(gone));
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(gone));
  }
  ASSERT_EQ(list, model);
  ASSERT_GT(list.chunk_count(), 5u);
  const auto n = static_cast<std::ptrdiff_t>(model.size());

  std::ptrdiff_t k = 0;
  for (auto it = list.begin(); it != list.end(); ++it, ++k) {
    ASSERT_EQ(it - list.begin(), k);
    ASSERT_EQ(list.end() - it, n - k);
    ASSERT_EQ(*it, model[static_cast<std::size_t>(k)]);
    ASSERT_EQ(list.begin() + k, it);
    ASSERT_EQ(list.end() - (n - k), it);
    ASSERT_EQ(list.begin()[k], *it);
    ASSERT_EQ(list[static_cast<std::size_t>(k)], *it);
    ASSERT_LT(it, list.end());
  }
  for (auto it = list.end(); it != list.begin();) {
    --k;
    ASSERT_EQ(*--it, model[static_cast<std::size_t>(k)]);
  }
  for (std::ptrdiff_t from = 0; from <= n; from += 97) {
    for (const std::ptrdiff_t step : {-700, -257, -1, 0, 1, 255, 600, 1800}) {
      if (from + step < 0 || from + step > n) continue;
      auto it = list.begin() + from;
      it += step;
      EXPECT_EQ(it - list.begin(), from + step) << from << " + " << step;
      EXPECT_EQ(it - step, list.begin() + from) << from << " + " << step;
      if (from + step < n) {
        EXPECT_EQ(it->size(), model[static_cast<std::size_t>(from + step)].size());
      }
    }
  }
  for (std::size_t at = 0; at < model.size(); at += 211) {
    EXPECT_EQ(std::ranges::find(list, model[at]) - list.begin(), static_cast<std::ptrdiff_t>(at));
  }
  const auto inserted = [](const std::string& id) { return id.starts_with("inserted-"); };
  EXPECT_EQ(std::ranges::count_if(list, inserted), 400);
  EXPECT_TRUE(std::ranges::any_of(list, [&](const std::string& id) { return id == model.back(); }));
  EXPECT_EQ(list.front(), model.front());
  EXPECT_EQ(list.back(), model.back());
  EXPECT_EQ(PhotoIds().begin(), PhotoIds().end());
}

// Changes at and across chunk boundaries, growing chunks past the largest
// and shrinking them to nothing: the items are those of a vector given the
// same changes, the returned iterators point where a vector's would, and
// the chunks keep a few hundred ids each.
TEST(PhotoIds, ChangesAtChunkBoundariesSplitAndJoinChunks) {
  PhotoIds list(numbered(1024));
  Ids model = numbered(1024);
  EXPECT_EQ(list.chunk_count(), 4u) << "built in chunks of 256";
  const PhotoIds first = list;
  struct Step {
    const char* what;
    std::size_t from;
    std::size_t to;  // erases [from, to); inserts `count` at `from` when equal
    std::size_t count = 1;
  };
  const Step steps[] = {
      {"insert at the start of the second chunk", 256, 256},
      {"insert in front", 0, 0},
      {"insert at the end", 1026, 1026},
      {"erase the last of the first chunk", 256, 257},
      {"erase the first of the second chunk", 256, 257},
      {"erase across a boundary", 250, 262},
      {"erase one whole chunk and parts of two", 240, 520},
      {"insert enough into one chunk to split it twice", 300, 300, 700},
      {"erase a run of many chunks", 100, 1200},
      {"erase the first items", 0, 90},
      {"erase everything", 0, 243},
      {"insert into an empty list", 0, 0, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_LE(step.to, model.size());
    PhotoIds::const_iterator at;
    if (step.from == step.to) {
      for (std::size_t i = 0; i < step.count; ++i) {
        const std::string id = std::string("new-") + step.what + std::to_string(i);
        at = list.insert(list.begin() + static_cast<std::ptrdiff_t>(step.from + i), id);
        EXPECT_EQ(*at, id);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(step.from + i), id);
      }
    } else {
      at = list.erase(list.begin() + static_cast<std::ptrdiff_t>(step.from),
                      list.begin() + static_cast<std::ptrdiff_t>(step.to));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(step.from),
                  model.begin() + static_cast<std::ptrdiff_t>(step.to));
      EXPECT_EQ(at - list.begin(), static_cast<std::ptrdiff_t>(step.from));
    }
    EXPECT_EQ(list, model);
    EXPECT_EQ(list.size(), model.size());
    expect_chunked(list, step.what);
    expect_each_change_copies_one_chunk(list);
  }
  EXPECT_EQ(first, numbered(1024)) << "a copy taken first keeps its items";

  // Every chunk shrunk: they join rather than stay many and small.
  PhotoIds shrunk(numbered(2048));
  Ids shrunk_model = numbered(2048);
  const PhotoIds whole = shrunk;
  for (std::size_t chunk = 8; chunk-- > 0;) {
    const auto from = static_cast<std::ptrdiff_t>(chunk * 256 + 20),
               to = static_cast<std::ptrdiff_t>(chunk * 256 + 240);
    shrunk.erase(shrunk.begin() + from, shrunk.begin() + to);
    shrunk_model.erase(shrunk_model.begin() + from, shrunk_model.begin() + to);
  }
  EXPECT_EQ(shrunk, shrunk_model);
  expect_chunked(shrunk, "every chunk shrunk");
  expect_each_change_copies_one_chunk(shrunk);
  EXPECT_EQ(whole, numbered(2048));
}

// Lists that hold one chunk at other offsets, the run between them shifted
// over repeated ids: the chunk tells nothing there, and the items decide.
TEST(PhotoIds, AChunkTwoListsHoldAtOtherOffsetsIsComparedItemByItem) {
  // Chunks [0, 256), [256, 512) and [512, 768); ids repeat in the first and
  // at the start of the second.
  Ids ids(257, "same");
  for (std::size_t i = 257; i < 768; ++i) ids.push_back(photo_id(i));
  const PhotoIds older(ids);

  // One more "same" at the end of the first chunk and the last id gone:
  // equal lengths, the second chunk held by both one item apart.
  ASSERT_EQ(older.chunk_count(), 3u);
  PhotoIds newer = older;
  newer.insert(newer.begin() + 256, "same");
  newer.erase(newer.end() - 1);
  Ids model = ids;
  model.insert(model.begin() + 256, "same");
  model.pop_back();
  ASSERT_EQ(newer.size(), older.size());
  EXPECT_NE(newer, older);
  EXPECT_EQ(PhotoIds::difference(older, newer), naive_difference(ids, model));
  EXPECT_EQ(PhotoIds::difference(newer, older), naive_difference(model, ids));

  // Only the "same" added: the common run from the front reaches into the
  // second chunk, which the tail then may not claim again.
  PhotoIds grown = older;
  grown.insert(grown.begin() + 256, "same");
  Ids grown_model = ids;
  grown_model.insert(grown_model.begin() + 256, "same");
  EXPECT_EQ(PhotoIds::difference(older, grown), naive_difference(ids, grown_model));
  EXPECT_EQ(PhotoIds::difference(grown, older), naive_difference(grown_model, ids));
}

// Any other change goes through one vector of the items, on a list of many
// chunks as on a small one.
TEST(PhotoIds, ModifyChangesAListOfManyChunksAndNotItsCopies) {
  PhotoIds list(numbered(5000));
  const PhotoIds copy = list;
  list.modify([](Ids& ids) {
    std::ranges::reverse(ids);
    ids.resize(4000);
  });
  Ids reversed = numbered(5000);
  std::ranges::reverse(reversed);
  reversed.resize(4000);
  EXPECT_EQ(list, reversed);
  EXPECT_EQ(copy, numbered(5000));
  EXPECT_NE(list.stamp(), copy.stamp());
  expect_chunked(list);
}

// `difference` skips what two lists share by chunk, and must still name the
// very run the item-by-item definition names: random edits of lists of a
// few thousand ids with repeats (so a run may shift against equal ids),
// against that definition on plain vectors.
TEST(PhotoIds, DifferenceAgreesWithTheItemByItemDefinitionAfterRandomEdits) {
  std::mt19937 random(20261214);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = 2000 + below(2000);
    const Ids ids = numbered(size, 1 + below(size / 4));
    const PhotoIds older(ids);
    PhotoIds newer = older;
    Ids model = ids;
    const std::size_t edits = 1 + below(4);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = below(model.size() + 1);
      const std::string id = photo_id(below(size / 4 + 1));
      switch (below(6)) {
        case 0:
          newer.insert(newer.begin() + static_cast<std::ptrdiff_t>(at), id);
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), id);
          break;
        case 1:
          newer.push_back(id);
          model.push_back(id);
          break;
        case 2:
        case 3:
          if (at < model.size()) {
            const std::size_t to = std::min(model.size(), at + 1 + (e % 2 ? below(700) : 0));
            newer.erase(newer.begin() + static_cast<std::ptrdiff_t>(at),
                        newer.begin() + static_cast<std::ptrdiff_t>(to));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at),
                        model.begin() + static_cast<std::ptrdiff_t>(to));
          }
          break;
        case 4:
          if (at < model.size()) {
            // Replaced by an id that may be the same: changed and changed back.
            newer.erase(newer.begin() + static_cast<std::ptrdiff_t>(at));
            newer.insert(newer.begin() + static_cast<std::ptrdiff_t>(at), id);
            model[at] = id;
          }
          break;
        default:
          if (round % 10 == 0) {
            newer.modify(
                [&](Ids& items) { std::ranges::rotate(items, items.begin() + static_cast<std::ptrdiff_t>(at) / 2); });
            std::ranges::rotate(model, model.begin() + static_cast<std::ptrdiff_t>(at) / 2);
          }
          break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(newer, model);
    EXPECT_EQ(newer == older, model == ids);
    EXPECT_EQ(PhotoIds::difference(older, newer), naive_difference(ids, model));
    EXPECT_EQ(PhotoIds::difference(newer, older), naive_difference(model, ids));
    // Lists that share nothing are compared item by item.
    EXPECT_EQ(PhotoIds::difference(PhotoIds(ids), newer), naive_difference(ids, model));
  }
}

}  // namespace
}  // namespace tovani::model
