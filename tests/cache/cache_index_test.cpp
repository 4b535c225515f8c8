// The shared index of the cache folder under threads: a listing of the
// folder runs without holding up writes, hits and evictions, and ends in
// step with what they did meanwhile; and hits, misses, evictions, totals and
// clears from several threads at once leave the running total equal to a
// listing.
#include "cache/cache_index.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "cache_test_support.hpp"
#include "fixtures/pictures.hpp"
#include "util/unique_fd.hpp"

namespace tovani::cache {
namespace {

namespace fs = std::filesystem;

// Lists the folder, then, the first time after it is armed, holds the
// listing until the test lets it go: the test acts while a listing is
// half-way. Other listings run straight through.
class PausedListing {
 public:
  CacheIndex::Lister lister() {
    return [this](const fs::path& dir, const ListingPace& pace) {
      auto listing = list_cache_entries(dir, pace);
      if (armed_.exchange(false)) {
        listed_.set_value();
        go_.get_future().wait();
      }
      return listing;
    };
  }
  void arm() { armed_ = true; }
  void wait_until_listed() { listed_.get_future().wait(); }
  void release() { go_.set_value(); }

 private:
  std::atomic<bool> armed_{false};
  std::promise<void> listed_;
  std::promise<void> go_;
};

std::uint64_t listed_sum(const fs::path& dir) {
  const std::vector<CacheEntry> listing = list_cache_entries(dir).value();
  std::uint64_t sum = 0;
  for (const CacheEntry& entry : listing) sum += entry.size;
  return sum;
}

std::vector<std::string> names_in(const fs::path& dir) {
  const std::vector<CacheEntry> listing = list_cache_entries(dir).value();
  std::vector<std::string> names;
  for (const CacheEntry& entry : listing) names.push_back(entry.path.filename());
  std::sort(names.begin(), names.end());
  return names;
}

// While a listing is held half-way, another thread writes a preview and
// uses one without waiting for the listing; an eviction (which needs every
// preview's age) waits only when the listing is the one that seeds the
// index, and then does not list the folder a second time. Once the listing
// ends, the index keeps all of it: the new preview counted, the used one the
// most recent, the evicted one gone although the listing saw it, and its
// total that of a fresh listing.
TEST(CacheIndexListing, ChangesMadeWhileAListingRunsNeitherWaitNorGetLost) {
  struct Case {
    const char* what;
    bool seeded;  // the index was seeded before (a resync), or the listing seeds it
  };
  for (const Case& c : {Case{"resync", true}, Case{"seeding", false}}) {
    SCOPED_TRACE(c.what);
    const fixtures::TempDir scratch("cache-index");
    const fs::path dir = scratch / "previews";
    fs::create_directories(dir);
    const std::string a = preview_name(0xa), b = preview_name(0xb), c_name = preview_name(0xc), n = preview_name(0xe);
    const std::array<std::pair<std::string, long>, 3> files{{{a, 1000}, {b, 2000}, {c_name, 3000}}};
    for (const auto& [name, size] : files) {
      fixtures::write_sparse_file(dir / name, static_cast<std::uint64_t>(size));
      fixtures::set_file_time(dir / name, size);  // a oldest, c newest
    }
    PausedListing pause;
    CacheIndex index(pause.lister());
    if (c.seeded) {
      ASSERT_EQ(index.running_total(dir).value(), 6000u);
    }
    const std::uint64_t listings_before = index.listings();
    pause.arm();

    std::optional<Result<std::uint64_t>> listed;
    std::jthread listing([&] { listed = index.listed_total(dir); });
    pause.wait_until_listed();

    // a, the oldest, makes room for the new preview.
    auto evict_oldest = [&] { EXPECT_EQ(index.evict(dir, 9000, nullptr).value(), 1000u); };
    std::promise<void> written;
    std::jthread writer([&] {
      const fs::path temp = dir / ".tmp-1-1.part";
      fixtures::write_sparse_file(temp, 4000);
      fixtures::set_file_time(temp, 4000);
      EXPECT_TRUE(index.publish(dir, temp, n, PreviewFacts{4000, Uint128{4000} * 1'000'000'000U}));
      const UniqueFd used(::open((dir / b).c_str(), O_RDONLY | O_CLOEXEC));
      const std::array<timespec, 2> now{timespec{0, UTIME_OMIT}, timespec{0, UTIME_NOW}};
      ::futimens(used.get(), now.data());
      index.touched(dir, b, used.get());
      if (c.seeded) evict_oldest();
      written.set_value();
    });
    // Only a bound on a writer that is stuck: it fails, rather than hangs.
    const bool waited = written.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready;
    EXPECT_FALSE(waited) << "the writer waited for the listing";
    std::jthread evictor;
    if (!c.seeded) {
      evictor = std::jthread(evict_oldest);
      // Time for the evictor to reach the index before the listing ends (if
      // it does not, it simply runs after it and the check below still
      // holds; an evictor listing on its own fails it).
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pause.release();
    listing.join();
    writer.join();
    if (evictor.joinable()) evictor.join();

    EXPECT_EQ(index.listings(), listings_before + 1) << "one listing, shared by whoever needed it";
    ASSERT_TRUE(listed.has_value() && listed->has_value());
    if (c.seeded) {
      EXPECT_EQ(**listed, 9000u) << "b, c and the new n";
    }
    EXPECT_EQ(index.running_total(dir).value(), 9000u);
    EXPECT_EQ(index.running_total(dir).value(), listed_sum(dir));
    EXPECT_EQ(index.size(), 3u);
    // Least recently used first: c, then n; b was used last.
    EXPECT_EQ(index.evict(dir, 2000, nullptr).value(), 7000u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{b});
    EXPECT_EQ(index.running_total(dir).value(), 2000u);
  }
}

// The first write after start-up meets the listing that seeds the index
// (the studio measures the folder at start, and a folder of tens of
// thousands takes seconds to list): its eviction pass must not wait for
// that listing, and the listing runs the pass it owes when it is done,
// oldest first, never deleting what the writes made.
TEST(CacheIndexListing, AWriteDuringTheSeedingListingLeavesItsEvictionToIt) {
  const std::string a = preview_name(0xa), b = preview_name(0xb), n = preview_name(0xe);
  struct Case {
    std::uint64_t cap;
    std::vector<std::string> left;
  };
  for (const Case& c : {Case{6000, {b, n}}, Case{0, {n}}}) {
    SCOPED_TRACE(c.cap);
    const fixtures::TempDir scratch("cache-index-owed");
    const fs::path dir = scratch / "previews";
    fs::create_directories(dir);
    fixtures::write_sparse_file(dir / a, 1000);
    fixtures::set_file_time(dir / a, 1000);
    fixtures::write_sparse_file(dir / b, 2000);
    fixtures::set_file_time(dir / b, 2000);
    PausedListing pause;
    CacheIndex index(pause.lister());
    pause.arm();
    std::jthread listing([&] { (void)index.listed_total(dir); });
    pause.wait_until_listed();

    std::promise<std::uint64_t> freed;
    std::jthread writer([&] {
      const fs::path temp = dir / ".tmp-1-1.part";
      fixtures::write_sparse_file(temp, 4000);
      fixtures::set_file_time(temp, 4000);
      EXPECT_TRUE(index.publish(dir, temp, n, PreviewFacts{4000, Uint128{4000} * 1'000'000'000U}));
      freed.set_value(index.evict_after_write(dir, c.cap, n).value());
    });
    auto written = freed.get_future();
    // Only a bound on a writer that is stuck: it fails, rather than hangs.
    const bool done = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the write waited for the listing";
    if (done) {
      EXPECT_EQ(written.get(), 0u);
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{a, b, n})) << "nothing deleted yet";
    }
    pause.release();
    listing.join();
    writer.join();
    EXPECT_EQ(index.listings(), 1u);
    EXPECT_EQ(names_in(dir), c.left);
    EXPECT_EQ(index.running_total(dir).value(), listed_sum(dir));
  }
}

// A listing held half-way saw previews that are gone by the time it ends:
// deleted by a clear while it seeded the index, or changed behind the
// index's back while the index followed another folder and came back. What
// it saw must not come back into the index.
TEST(CacheIndexListing, AListingOvertakenByDeletionsBringsNothingBack) {
  enum class Meanwhile : std::uint8_t { Clear, OtherFolder };
  for (const Meanwhile meanwhile : {Meanwhile::Clear, Meanwhile::OtherFolder}) {
    SCOPED_TRACE(meanwhile == Meanwhile::Clear ? "clear" : "other folder");
    const fixtures::TempDir scratch("cache-index-overtaken");
    const fs::path dir = scratch / "previews";
    const fs::path other = scratch / "other";
    fs::create_directories(dir);
    fs::create_directories(other);
    fixtures::write_sparse_file(dir / preview_name(0xa), 1000);
    fixtures::write_sparse_file(dir / preview_name(0xb), 2000);
    PausedListing pause;
    CacheIndex index(pause.lister());
    pause.arm();
    std::jthread listing([&] { (void)index.listed_total(dir); });
    pause.wait_until_listed();
    if (meanwhile == Meanwhile::Clear) {
      EXPECT_EQ(index.clear(dir).value(), 3000u);
    } else {
      EXPECT_EQ(index.running_total(other).value(), 0u);
      fs::remove(dir / preview_name(0xa));
      EXPECT_EQ(index.running_total(dir).value(), 2000u);
    }
    pause.release();
    listing.join();
    EXPECT_EQ(index.running_total(dir).value(), listed_sum(dir));
  }
}

// The measurement gives way to the previews being made: it waits before
// its first entry while one is made, and goes on when that one is done,
// when it has waited for all those made when it stopped (a preview begun
// later does not hold it), or when something waits for it to seed the
// index. Counted by the entries it reached, never timed.
TEST(CacheIndexListing, TheMeasurementWaitsForThePreviewsBeingMade) {
  // A preview never done stands for a photo on a mount that stopped
  // answering: the measurement gives up waiting for it and goes on, and the
  // next measurement does not wait for it again. Only that case has a
  // limit on the wait short enough to reach here.
  enum class Then : std::uint8_t { PreviewDone, LaterPreviewStillMade, SomeoneWaitsForTheSeed, PreviewNeverDone };
  for (const Then then :
       {Then::PreviewDone, Then::LaterPreviewStillMade, Then::SomeoneWaitsForTheSeed, Then::PreviewNeverDone}) {
    SCOPED_TRACE(static_cast<int>(then));
    const fixtures::TempDir scratch("cache-index-pace");
    const fs::path dir = scratch / "previews";
    fs::create_directories(dir);
    for (int i = 1; i <= 3; ++i) fixtures::write_sparse_file(dir / preview_name(static_cast<unsigned>(i)), 1000);
    std::atomic<int> entries_reached{0};
    const auto longest_wait = then == Then::PreviewNeverDone ? std::chrono::milliseconds(50)
                                                             : std::chrono::milliseconds(std::chrono::hours(1));
    CacheIndex index(
        [&](const fs::path& folder, const ListingPace& pace) {
          return list_cache_entries(folder, [&] {
            pace();
            ++entries_reached;
          });
        },
        longest_wait);
    std::optional<CacheIndex::MakingPreview> making(index.making_preview());
    std::promise<std::uint64_t> measured;
    std::jthread measurement([&] { measured.set_value(index.listed_total(dir).value_or(0)); });
    // A failed check lets the preview go before the measurement is joined.
    struct LetGo {
      std::optional<CacheIndex::MakingPreview>& preview;
      ~LetGo() { preview.reset(); }
    } const let_go{making};
    auto total = measured.get_future();
    // Only a bound on a measurement that never stops: it fails, rather than hangs.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (index.measurement_waits() == 0 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    ASSERT_EQ(index.measurement_waits(), 1u);
    if (then != Then::PreviewNeverDone) {
      EXPECT_EQ(entries_reached, 0) << "not one entry while the preview is made";
    }

    std::optional<CacheIndex::MakingPreview> later;
    std::optional<Result<std::uint64_t>> seeded;
    std::jthread waiter;
    switch (then) {
      case Then::PreviewDone:
        making.reset();
        break;
      case Then::LaterPreviewStillMade:
        later.emplace(index.making_preview());
        making.reset();
        break;
      case Then::SomeoneWaitsForTheSeed:
        waiter = std::jthread([&] { seeded = index.running_total(dir); });
        break;
      case Then::PreviewNeverDone:
        break;
    }
    const bool went_on = total.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!went_on) {
      // Whatever else it waits for, a measurement stops waiting once
      // someone waits for it to seed the index: the case fails here rather
      // than sit out the measurement's hour when joining it.
      (void)index.running_total(dir);
    }
    ASSERT_TRUE(went_on) << "the measurement did not go on";
    EXPECT_EQ(total.get(), 3000u);
    EXPECT_GE(entries_reached, 4) << "every entry and the end";
    EXPECT_EQ(index.measurement_waits(), 1u);
    if (waiter.joinable()) {
      waiter.join();
      ASSERT_TRUE(seeded.has_value() && seeded->has_value());
      EXPECT_EQ(**seeded, 3000u);
      EXPECT_EQ(index.listings(), 1u) << "the waiter used the measurement's listing";
    }
    if (then == Then::PreviewNeverDone) {
      EXPECT_EQ(index.listed_total(dir).value_or(0), 3000u);
      EXPECT_EQ(index.measurement_waits(), 1u) << "the stuck preview was waited for again";
    }
  }
}

// Woken when a preview is done, the measurement must not take the core
// from that preview's thread: it lists as a batch job, and the thread that
// asked for it is scheduled as before once it is done. Listings someone
// waits for (seeding for a total, clearing) are scheduled as their caller.
TEST(CacheIndexListing, TheMeasurementListsAsABatchJobOthersAsTheirCaller) {
  struct Case {
    const char* what;
    std::function<bool(CacheIndex&, const fs::path&)> run;
    int policy;
  };
  const std::array<Case, 3> cases{{
      {"measure", [](CacheIndex& index, const fs::path& dir) { return index.listed_total(dir).has_value(); },
       SCHED_BATCH},
      {"seed", [](CacheIndex& index, const fs::path& dir) { return index.running_total(dir).has_value(); },
       SCHED_OTHER},
      {"clear", [](CacheIndex& index, const fs::path& dir) { return index.clear(dir).has_value(); }, SCHED_OTHER},
  }};
  const fixtures::TempDir scratch("cache-index-batch");
  const fs::path dir = scratch / "previews";
  fs::create_directories(dir);
  ASSERT_EQ(::sched_getscheduler(0), SCHED_OTHER);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> seen;
    CacheIndex index([&](const fs::path& folder, const ListingPace& pace) {
      seen.push_back(::sched_getscheduler(0));
      return list_cache_entries(folder, pace);
    });
    ASSERT_TRUE(c.run(index, dir));
    EXPECT_EQ(seen, std::vector<int>{c.policy});
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER) << "the caller's scheduling restored";
  }
}

// The index alone, from several threads: writes (each followed by the
// eviction pass, as a generation does), hits, eviction passes, totals with
// and without a listing, and clears, over more names than the cap holds.
// Listings take as long as a big folder's (a pause after listing), so that
// they overlap the writes, hits and deletions of the other threads. After
// each round, with every thread stopped, the running total must equal a
// listing made apart from the index: checked there, before later writes
// and hits of the same names could hide a record lost or kept wrongly.
TEST(CacheIndexThreads, ChangesOverlappingListingsLeaveTheIndexInStepWithTheFolder) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 60;
  constexpr int kOperationsPerRound = 30;
  constexpr int kNames = 64;
  constexpr std::uint64_t kCap = 16 * 600;
  const fixtures::TempDir scratch("cache-index-stress");
  const fs::path dir = scratch / "previews";
  fs::create_directories(dir);
  CacheIndex index([](const fs::path& folder, const ListingPace& pace) {
    auto listing = list_cache_entries(folder, pace);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return listing;
  });

  std::atomic<int> failures{0};
  std::vector<std::string> mismatches;
  int round = 0;
  std::barrier at_rest(kThreads, [&]() noexcept {
    const std::uint64_t running = index.running_total(dir).value_or(0);
    const std::uint64_t listed = listed_sum(dir);
    if (running != listed) {
      mismatches.push_back("round " + std::to_string(round) + ": running " + std::to_string(running) +
                           ", listed " + std::to_string(listed));
    }
    ++round;
  });
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        std::minstd_rand random(static_cast<unsigned>(t + 1));
        std::uint64_t temps = 0;
        for (int r = 0; r < kRounds; ++r) {
          for (int op = 0; op < kOperationsPerRound; ++op) {
            const std::string name = preview_name(random() % kNames);
            const auto roll = random() % 100;
            bool ok = true;
            if (roll < 45) {
              // A miss: a new preview written beside, renamed into place,
              // then the eviction pass that spares it.
              const fs::path temp =
                  dir / (".tmp-" + std::to_string(t) + "-" + std::to_string(temps++) + ".part");
              fixtures::write_sparse_file(temp, 100 + random() % 1000);
              struct stat info {};
              ::stat(temp.c_str(), &info);
              ok = index
                       .publish(dir, temp, name,
                                PreviewFacts{static_cast<std::uint64_t>(info.st_size),
                                             nanoseconds_since_epoch(info.st_mtim)})
                       .has_value() &&
                   index.evict(dir, kCap, &name).has_value();
            } else if (roll < 65) {
              // A hit, when the name is there.
              const UniqueFd fd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
              const std::array<timespec, 2> now{timespec{0, UTIME_OMIT}, timespec{0, UTIME_NOW}};
              if (fd.is_open() && ::futimens(fd.get(), now.data()) == 0) index.touched(dir, name, fd.get());
            } else if (roll < 75) {
              ok = index.running_total(dir).has_value();
            } else if (roll < 87) {
              ok = index.listed_total(dir).has_value();
            } else if (roll < 95) {
              ok = index.evict(dir, kCap, nullptr).has_value();
            } else {
              ok = index.clear(dir).has_value();
            }
            if (!ok) ++failures;
          }
          at_rest.arrive_and_wait();
        }
      });
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(round, kRounds);
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " rounds out of step, first " << mismatches.front();
}

// Every operation of the cache from several threads at once against a cap
// of a few previews, so that evictions run all the time and clears and
// listings land in the middle of writes and hits. Bounded by the number of
// operations. The running total must end equal to a listing's.
TEST(CacheIndexThreads, MixedOperationsKeepTheRunningTotalInStepWithTheFolder) {
  constexpr int kThreads = 6;
  constexpr int kOperations = 400;
  constexpr int kSources = 24;
  const fixtures::TempDir scratch("cache-index-threads");
  fs::create_directories(scratch / "photos");
  fixtures::write_jpeg(scratch / "source.jpg", 40, 30);
  std::vector<fs::path> sources;
  for (int i = 0; i < kSources; ++i) {
    sources.push_back(scratch / "photos" / (std::to_string(i) + ".jpg"));
    fs::create_hard_link(scratch / "source.jpg", sources.back());
  }
  PreviewCache cache = PreviewCache::with_cap_gb(scratch / "previews", 0).value();
  const std::uint64_t one = fs::file_size(cache.get_or_generate(sources[0], 1, false).value());
  cache.cap_bytes = 16 * one;

  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t, copy = cache] {
        std::minstd_rand random(static_cast<unsigned>(t + 1));
        for (int op = 0; op < kOperations; ++op) {
          const auto roll = random() % 100;
          bool ok = true;
          if (roll < 60) {
            // A hit or a miss, whichever the others left.
            ok = copy.get_or_generate(sources[random() % kSources], 1, false).has_value();
          } else if (roll < 75) {
            ok = copy.running_total_bytes().has_value();
          } else if (roll < 85) {
            ok = copy.total_bytes().has_value();
          } else if (roll < 96) {
            ok = copy.evict_if_needed().has_value();
          } else {
            ok = copy.clear().has_value();
          }
          if (!ok) ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(cache.running_total_bytes().value(), listed_sum(cache.dir));
  (void)cache.evict_if_needed();
  EXPECT_LE(cache.running_total_bytes().value(), cache.cap_bytes);
  EXPECT_EQ(cache.running_total_bytes().value(), listed_sum(cache.dir));
}

}  // namespace
}  // namespace tovani::cache
