#pragma once
// The previews of a cache folder as this process knows them: each one's
// size and modification time, their total and their least-recently-used
// order, held in memory so that a write, a hit and the eviction pass after
// a write cost the same whatever the folder holds.
//
// The folder is listed once to seed the index (and again by the operations
// that list by definition: measuring with a listing and clearing). After
// that the index follows this process's own changes. Every rename into the
// folder, deletion from it and listing of it happens under the index's lock,
// so the index never disagrees with them: a preview renamed into place is
// in the index before anyone can list or delete it, and one deleted is gone
// from both at once. Copies of one PreviewCache share one index.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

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

  // Lists the folder, deletes every listed preview and returns the bytes
  // freed; what could not be deleted stays indexed.
  Result<std::uint64_t> clear(const std::filesystem::path& dir);

  // Lists the folder, seeds the index afresh from the listing and returns
  // the listed total.
  Result<std::uint64_t> listed_total(const std::filesystem::path& dir);

  // The total the index holds, listing the folder only to seed it.
  Result<std::uint64_t> running_total(const std::filesystem::path& dir);

  // Number of indexed previews (tests and benchmarks).
  std::size_t size() const;

 private:
  using Order = std::pair<Uint128, std::uint64_t>;  // modification time, then arrival
  struct Entry {
    std::uint64_t size = 0;
    std::map<Order, std::string>::iterator place;
  };

  Result<void> seed_locked(const std::filesystem::path& dir);
  void reset_locked(const std::filesystem::path& dir, const std::vector<CacheEntry>& listing);
  void record_locked(const std::string& name, PreviewFacts facts);
  void forget_locked(std::unordered_map<std::string, Entry>::iterator entry);
  bool seeded_for(const std::filesystem::path& dir) const { return seeded_dir_ && *seeded_dir_ == dir; }

  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> seeded_dir_;
  std::unordered_map<std::string, Entry> entries_;
  std::map<Order, std::string> by_age_;  // least recently used first
  std::uint64_t total_ = 0;
  // Breaks ties of equal times: seeded entries in directory order, then
  // every later record in the order it happened.
  std::uint64_t arrivals_ = 0;
};

}  // namespace tovani::cache
