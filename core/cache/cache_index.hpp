#pragma once
// The previews of a cache folder as this process knows them: each one's
// size and modification time, their total and their least-recently-used
// order, held in memory so that a write, a hit and the eviction pass after
// a write cost the same whatever the folder holds.
//
// The folder is listed once to seed the index (and again by the operations
// that list by definition: measuring with a listing and clearing). After
// that the index follows this process's own changes. Every rename into the
// folder and deletion from it happens under the index's lock together with
// its record, so the index never disagrees with them.
//
// A listing runs outside the lock: with tens of thousands of previews it
// takes long enough to stall every generation, hit and eviction that waits
// for it. Each recorded change gets the next number of a change counter; a
// listing notes the counter when it starts, and when it is done the index
// takes the listing's word for every preview except those changed since it
// started (written, touched or deleted meanwhile), where its own records are
// newer than what the listing saw. A listing that would only repeat one
// already under way for the folder is not started: evictions and totals
// that need the index seeded wait for the seeding listing instead of each
// listing the folder again. Writes, hits and the eviction pass after a
// write never wait: a pass owed while the seeding listing runs is run by
// that listing when it is done. Copies of one PreviewCache share one index.
//
// The measurement (a listing nobody waits for) also gives way to the
// previews being made: the start-up measurement lists the folder just as
// the first previews are asked for, and where the cores are all busy, every
// share of one it took would be time a waiting preview loses. Before each
// entry it waits for the previews being made then to be done (not for those
// begun later), and after each such wait it lists a stretch of entries
// unhindered, so a steady stream of previews slows it but never stops it.
// Once something waits for it to seed the index, it waits for nothing. It
// runs as a batch job (the same share of the cores): woken when a preview
// is done, it does not take the core from that preview's thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cache/cache_entries.hpp"
#include "model/error.hpp"

namespace tovani::cache {

// A preview's size and modification time as the folder holds them.
struct PreviewFacts {
  std::uint64_t size = 0;
  Uint128 mtime_ns = 0;
};

class CacheIndex {
 public:
  // How the folder is listed: list_cache_entries, or a stand-in of a test
  // that pauses a listing half-way.
  using Lister = std::function<Result<std::vector<CacheEntry>>(const std::filesystem::path&, const ListingPace&)>;

  // Marks a preview being made, from the miss until it is in the folder:
  // the measurement waits for it. done() (or the end of its life) ends it.
  class MakingPreview {
   public:
    MakingPreview(CacheIndex& index, std::uint64_t number) : index_(&index), number_(number) {}
    MakingPreview(MakingPreview&& other) noexcept
        : index_(std::exchange(other.index_, nullptr)), number_(other.number_) {}
    MakingPreview& operator=(MakingPreview&&) = delete;
    ~MakingPreview() { done(); }
    void done();

   private:
    CacheIndex* index_;
    std::uint64_t number_;
  };

  // The measurement lists this many entries unhindered after each wait for
  // the previews being made: about 10 ms of listing, what a preview begun
  // meanwhile may have to share a busy core with.
  static constexpr std::size_t kEntriesBetweenWaits = 1024;
  // The longest the measurement waits for the previews being made: a
  // preview of a photo on a mount that stopped answering is never done.
  // The previews still being made when a wait runs out are not waited for
  // again, by this measurement or a later one.
  static constexpr std::chrono::milliseconds kLongestWaitForPreviews{1000};

  explicit CacheIndex(Lister lister = list_cache_entries,
                      std::chrono::milliseconds longest_wait_for_previews = kLongestWaitForPreviews);

  // A preview starts being made in a folder of this index.
  [[nodiscard]] MakingPreview making_preview();

  // Renames `temp` over `dir`/`name` and records the new preview.
  Result<void> publish(const std::filesystem::path& dir, const std::filesystem::path& temp, const std::string& name,
                       PreviewFacts facts);

  // Records that the preview `name`, open as `fd`, was just used: its new
  // modification time makes it the most recently used.
  void touched(const std::filesystem::path& dir, const std::string& name, int fd);

  // Deletes the least recently used previews (oldest modification time
  // first, never `keep`) until the total is at most `cap`; returns the bytes
  // freed. Fails only when the folder must be listed to seed the index and
  // cannot be.
  Result<std::uint64_t> evict(const std::filesystem::path& dir, std::uint64_t cap, const std::string* keep);

  // The pass after this process wrote `written`: as evict() (keeping
  // `written`) when the index is seeded or nothing is listing the folder.
  // While a listing that seeds it is under way (the measurement at
  // start-up, in a folder of tens of thousands), the write does not wait
  // for it: the pass is owed, and that listing runs it when it is done.
  // Returns the bytes freed now.
  Result<std::uint64_t> evict_after_write(const std::filesystem::path& dir, std::uint64_t cap,
                                          const std::string& written);

  // Lists the folder, deletes every listed preview and returns the bytes
  // freed; what could not be deleted stays indexed.
  Result<std::uint64_t> clear(const std::filesystem::path& dir);

  // Lists the folder, brings the index in step with the listing (keeping
  // the changes made while it ran) and returns the total.
  Result<std::uint64_t> listed_total(const std::filesystem::path& dir);

  // The total the index holds, listing the folder only to seed it.
  Result<std::uint64_t> running_total(const std::filesystem::path& dir);

  // Number of indexed previews (tests and benchmarks).
  std::size_t size() const;
  // How many times the folder was listed (tests and benchmarks).
  std::uint64_t listings() const { return listings_.load(); }
  // How many times a measurement waited for previews being made (tests).
  std::uint64_t measurement_waits() const { return measurement_waits_.load(); }

 private:
  using Order = std::pair<Uint128, std::uint64_t>;  // modification time, then arrival
  struct Entry {
    std::uint64_t size = 0;
    std::map<Order, std::string>::iterator place;
  };
  // What the index holds of one folder.
  struct Contents {
    std::unordered_map<std::string, Entry> entries;
    std::map<Order, std::string> by_age;  // least recently used first
    std::uint64_t total = 0;

    void record(const std::string& name, std::uint64_t size, Order order);
    void forget(std::unordered_map<std::string, Entry>::iterator entry);
  };
  // A listing between its start and its reconciliation: what it found,
  // indexed.
  struct Listing {
    Contents found;
    std::uint64_t started = 0;  // the change counter when it started
    std::uint64_t follow = 0;   // the index's folder then (see follows_)
  };

  // Notes that a listing of `dir` starts: from now on the index follows
  // `dir` and journals its changes for the reconciliation.
  Listing start_listing(const std::filesystem::path& dir);
  // Lists `dir` with the lister, outside the lock, and ends the listing
  // when that fails.
  Result<std::vector<CacheEntry>> run_lister(const std::filesystem::path& dir, const Listing& listing,
                                             const ListingPace& pace);
  // Lists and indexes `dir` outside the lock; a measurement gives way to
  // the previews being made.
  Result<Listing> list_indexed(const std::filesystem::path& dir, bool measurement);
  // The pace of a measurement (see above).
  ListingPace measurement_pace();
  void preview_made(std::uint64_t number);
  // The entries in directory order, numbered as arrivals, at `pace`.
  Contents index_entries(const std::vector<CacheEntry>& entries, const ListingPace& pace);
  // Takes the listing's word for everything not changed since it started;
  // returns the index's total then. None when the index went on to follow
  // another folder meanwhile.
  std::optional<std::uint64_t> reconcile(Listing listing);
  // Lists and reconciles until the index is seeded for `dir` (or waits for
  // a listing of `dir` under way to do it); returns with the lock held.
  Result<std::unique_lock<std::mutex>> lock_seeded(const std::filesystem::path& dir);
  // Deletes the least recently used previews, except those in `keep`,
  // until the total is at most `cap`.
  std::uint64_t evict_locked(const std::filesystem::path& dir, std::uint64_t cap,
                             const std::vector<std::string>& keep);
  void record_locked(const std::string& name, PreviewFacts facts);
  void forget_locked(std::unordered_map<std::string, Entry>::iterator entry);
  void note_change_locked(const std::string& name);
  void end_listing_locked(const Listing& listing);
  bool follows(const std::filesystem::path& dir) const { return dir_ && *dir_ == dir; }
  bool seeded_for(const std::filesystem::path& dir) const { return seeded_ && follows(dir); }

  const Lister lister_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> dir_;  // the folder the index follows
  // Counts the folders followed, so that a listing of a folder the index
  // left and came back to meanwhile is not taken for a listing of now.
  std::uint64_t follows_ = 0;
  bool seeded_ = false;  // a listing of dir_ was reconciled
  Contents contents_;
  std::uint64_t changes_ = 0;  // the change counter
  std::size_t listings_running_ = 0;  // of dir_
  std::condition_variable listing_ended_;
  // The names changed while a listing of dir_ runs, with their change
  // numbers; emptied when none runs.
  std::vector<std::pair<std::uint64_t, std::string>> journal_;
  // The eviction pass owed by writes made before the index was seeded:
  // the cap of the latest one and the previews they wrote (kept by it).
  std::optional<std::uint64_t> owed_cap_;
  std::vector<std::string> owed_keep_;
  // Breaks ties of equal times: listed entries in directory order, then
  // every later record in the order it happened. Taken outside the lock by
  // a listing being indexed.
  std::atomic<std::uint64_t> arrivals_{0};
  std::atomic<std::uint64_t> listings_{0};

  // The previews being made, by number, apart from the index's lock: a
  // measurement waits on these without holding up anything else.
  std::mutex making_mutex_;
  std::condition_variable making_changed_;
  std::set<std::uint64_t> making_;
  std::uint64_t next_making_ = 1;
  // Previews numbered up to this one outlasted a wait: not waited for.
  std::uint64_t outlasted_wait_ = 0;
  const std::chrono::milliseconds longest_wait_for_previews_;
  // Those waiting for a listing to seed the index: while there are any, a
  // measurement waits for nothing.
  std::atomic<std::size_t> waiting_for_seed_{0};
  std::atomic<std::uint64_t> measurement_waits_{0};
};

}  // namespace tovani::cache
