#include "cache/cache_index.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "util/saturating.hpp"

namespace tovani::cache {

// ---------------------------------------------------------------- Contents

void CacheIndex::Contents::record(const std::string& name, std::uint64_t size, Order order) {
  if (const auto known = entries.find(name); known != entries.end()) forget(known);
  const auto place = by_age.emplace(order, name).first;
  entries.emplace(name, Entry{size, place});
  total = saturating_add(total, size);
}

void CacheIndex::Contents::forget(std::unordered_map<std::string, Entry>::iterator entry) {
  total = total > entry->second.size ? total - entry->second.size : 0;
  by_age.erase(entry->second.place);
  entries.erase(entry);
}

namespace {

// The calling thread scheduled as a batch job for its lifetime: the same
// share of the cores as before, but woken, it never preempts the thread
// that runs. A measurement woken when a preview is done would otherwise
// take the core from that preview's thread before it has returned.
class BatchScheduling {
 public:
  BatchScheduling() {
    if (::sched_getscheduler(0) != SCHED_OTHER) return;
    const sched_param none{};
    changed_ = ::sched_setscheduler(0, SCHED_BATCH, &none) == 0;
  }
  BatchScheduling(const BatchScheduling&) = delete;
  BatchScheduling& operator=(const BatchScheduling&) = delete;
  ~BatchScheduling() {
    const sched_param none{};
    if (changed_) (void)::sched_setscheduler(0, SCHED_OTHER, &none);
  }

 private:
  bool changed_ = false;
};

}  // namespace

// -------------------------------------------------------------- CacheIndex

CacheIndex::CacheIndex(Lister lister, std::chrono::milliseconds longest_wait_for_previews)
    : lister_(std::move(lister)), longest_wait_for_previews_(longest_wait_for_previews) {}

// ----------------------------------------------------- previews being made

CacheIndex::MakingPreview CacheIndex::making_preview() {
  const std::lock_guard lock(making_mutex_);
  const std::uint64_t number = next_making_++;
  making_.insert(number);
  return MakingPreview(*this, number);
}

void CacheIndex::MakingPreview::done() {
  if (index_ != nullptr) std::exchange(index_, nullptr)->preview_made(number_);
}

void CacheIndex::preview_made(std::uint64_t number) {
  {
    const std::lock_guard lock(making_mutex_);
    making_.erase(number);
  }
  making_changed_.notify_all();
}

ListingPace CacheIndex::measurement_pace() {
  return [this, unhindered = std::size_t{0}]() mutable {
    if (unhindered > 0) {
      --unhindered;
      return;
    }
    std::unique_lock lock(making_mutex_);
    const std::uint64_t newest = next_making_ - 1;
    // Whether none of the previews being made now is left to wait for.
    const auto none_left = [&] {
      const auto oldest = making_.upper_bound(outlasted_wait_);
      return oldest == making_.end() || *oldest > newest || waiting_for_seed_.load() > 0;
    };
    if (none_left()) return;
    measurement_waits_.fetch_add(1);
    if (!making_changed_.wait_for(lock, longest_wait_for_previews_, none_left)) {
      outlasted_wait_ = std::max(outlasted_wait_, newest);
    }
    unhindered = kEntriesBetweenWaits;
  };
}

Result<void> CacheIndex::publish(const std::filesystem::path& dir, const std::filesystem::path& temp,
                                 const std::string& name, PreviewFacts facts) {
  const std::lock_guard lock(mutex_);
  if (std::rename(temp.c_str(), (dir / name).c_str()) != 0) return fail(CoreError::io_from_errno());
  if (follows(dir)) record_locked(name, facts);
  return {};
}

void CacheIndex::touched(const std::filesystem::path& dir, const std::string& name, int fd) {
  const std::lock_guard lock(mutex_);
  if (!follows(dir)) return;  // the seeding listing will find the new time
  struct stat info {};
  // A preview that an eviction deleted after it was opened has no link left
  // and must not come back into the index.
  if (::fstat(fd, &info) != 0 || info.st_nlink == 0 || !S_ISREG(info.st_mode)) return;
  record_locked(name, PreviewFacts{static_cast<std::uint64_t>(info.st_size), nanoseconds_since_epoch(info.st_mtim)});
}

Result<std::uint64_t> CacheIndex::evict(const std::filesystem::path& dir, std::uint64_t cap,
                                        const std::string* keep) {
  auto lock = lock_seeded(dir);
  if (!lock) return fail(lock.error());
  std::vector<std::string> kept;
  if (keep != nullptr) kept.push_back(*keep);
  return evict_locked(dir, cap, kept);
}

Result<std::uint64_t> CacheIndex::evict_after_write(const std::filesystem::path& dir, std::uint64_t cap,
                                                    const std::string& written) {
  {
    const std::lock_guard lock(mutex_);
    if (!seeded_for(dir) && follows(dir) && listings_running_ > 0) {
      owed_cap_ = cap;
      owed_keep_.push_back(written);
      return 0;
    }
  }
  return evict(dir, cap, &written);
}

std::uint64_t CacheIndex::evict_locked(const std::filesystem::path& dir, std::uint64_t cap,
                                       const std::vector<std::string>& keep) {
  std::uint64_t freed = 0;
  auto oldest = contents_.by_age.begin();
  while (contents_.total > cap && oldest != contents_.by_age.end()) {
    const auto entry = contents_.entries.find(oldest->second);
    ++oldest;  // before the entry (and its place in this map) may go
    if (std::find(keep.begin(), keep.end(), entry->first) != keep.end()) continue;
    if (::unlink((dir / entry->first).c_str()) == 0) {
      freed = saturating_add(freed, entry->second.size);
    } else if (errno != ENOENT) {
      continue;  // not deleted: skipped, still there, still counted
    }
    // Deleted, or already gone (someone else removed it): either way it no
    // longer takes space, but only what this pass deleted counts as freed.
    forget_locked(entry);
  }
  return freed;
}

Result<std::uint64_t> CacheIndex::clear(const std::filesystem::path& dir) {
  // The user asked for it and waits for it: no pace.
  Listing listing = start_listing(dir);
  auto entries = run_lister(dir, listing, {});
  if (!entries) return fail(entries.error());
  std::uint64_t freed = 0;
  std::vector<CacheEntry> kept;
  for (CacheEntry& entry : *entries) {
    // One deletion at a time under the lock, so that generations go on
    // between them.
    const std::lock_guard lock(mutex_);
    if (::unlink(entry.path.c_str()) == 0) {
      freed = saturating_add(freed, entry.size);
      const std::string name = entry.path.filename().native();
      if (!follows(dir)) continue;
      if (const auto known = contents_.entries.find(name); known != contents_.entries.end()) {
        forget_locked(known);
      } else {
        note_change_locked(name);  // so that no other listing brings it back
      }
    } else if (errno != ENOENT) {
      kept.push_back(std::move(entry));
    }
  }
  listing.found = index_entries(kept, {});
  (void)reconcile(std::move(listing));
  return freed;
}

Result<std::uint64_t> CacheIndex::listed_total(const std::filesystem::path& dir) {
  auto listing = list_indexed(dir, true);
  if (!listing) return fail(listing.error());
  const std::uint64_t listed = listing->found.total;
  // The index's total includes what changed while the listing ran; when the
  // index went on to another folder meanwhile, the listing is all there is.
  return reconcile(std::move(*listing)).value_or(listed);
}

Result<std::uint64_t> CacheIndex::running_total(const std::filesystem::path& dir) {
  auto lock = lock_seeded(dir);
  if (!lock) return fail(lock.error());
  return contents_.total;
}

std::size_t CacheIndex::size() const {
  const std::lock_guard lock(mutex_);
  return contents_.entries.size();
}

CacheIndex::Listing CacheIndex::start_listing(const std::filesystem::path& dir) {
  Listing listing;
  const std::lock_guard lock(mutex_);
  if (!follows(dir)) {
    // Listings of the folder left behind are dropped when they end.
    dir_ = dir;
    ++follows_;
    seeded_ = false;
    contents_ = Contents();
    listings_running_ = 0;
    journal_.clear();
    owed_cap_.reset();
    owed_keep_.clear();
    listing_ended_.notify_all();  // those waiting for one of the old folder
  }
  ++listings_running_;
  listing.started = changes_;
  listing.follow = follows_;
  return listing;
}

Result<std::vector<CacheEntry>> CacheIndex::run_lister(const std::filesystem::path& dir, const Listing& listing,
                                                       const ListingPace& pace) {
  listings_.fetch_add(1);
  auto entries = lister_(dir, pace);
  if (!entries) {
    const std::lock_guard lock(mutex_);
    end_listing_locked(listing);
  }
  return entries;
}

Result<CacheIndex::Listing> CacheIndex::list_indexed(const std::filesystem::path& dir, bool measurement) {
  Listing listing = start_listing(dir);
  std::optional<BatchScheduling> batch;
  if (measurement) batch.emplace();
  // Indexing tens of thousands of entries costs about as much as listing
  // them, so it keeps the same pace.
  const ListingPace pace = measurement ? measurement_pace() : ListingPace();
  auto entries = run_lister(dir, listing, pace);
  if (!entries) return fail(entries.error());
  listing.found = index_entries(*entries, pace);
  return listing;
}

CacheIndex::Contents CacheIndex::index_entries(const std::vector<CacheEntry>& entries, const ListingPace& pace) {
  Contents found;
  const std::uint64_t first_arrival = arrivals_.fetch_add(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Indexing an entry costs about an eighth of listing it (no system
    // call), so it counts as that much of the listing's pace.
    if (pace && i % 8 == 0) pace();
    const CacheEntry& entry = entries[i];
    found.record(entry.path.filename().native(), entry.size, Order{entry.mtime_ns, first_arrival + i});
  }
  return found;
}

std::optional<std::uint64_t> CacheIndex::reconcile(Listing listing) {
  Contents fresh = std::move(listing.found);
  Contents replaced;  // freed after the lock is released
  const std::lock_guard lock(mutex_);
  if (listing.follow != follows_) return std::nullopt;
  // What changed since the listing started is as the index has it now.
  for (const auto& [number, name] : journal_) {
    if (number <= listing.started) continue;
    if (const auto listed = fresh.entries.find(name); listed != fresh.entries.end()) fresh.forget(listed);
    if (const auto known = contents_.entries.find(name); known != contents_.entries.end()) {
      fresh.record(name, known->second.size, known->second.place->first);
    }
  }
  replaced = std::move(contents_);
  contents_ = std::move(fresh);
  seeded_ = true;
  end_listing_locked(listing);
  if (owed_cap_) {
    // The writes that did not wait for this listing.
    (void)evict_locked(*dir_, *owed_cap_, owed_keep_);
    owed_cap_.reset();
    owed_keep_.clear();
  }
  return contents_.total;
}

Result<std::unique_lock<std::mutex>> CacheIndex::lock_seeded(const std::filesystem::path& dir) {
  for (;;) {
    std::unique_lock lock(mutex_);
    if (seeded_for(dir)) return lock;
    if (follows(dir) && listings_running_ > 0) {
      // Its end seeds the index (or, failing, leaves the listing to us);
      // a measurement no longer gives way to previews meanwhile.
      {
        // Under the lock a measurement waits with, so that it cannot miss it.
        const std::lock_guard making(making_mutex_);
        waiting_for_seed_.fetch_add(1);
      }
      making_changed_.notify_all();
      listing_ended_.wait(lock);
      waiting_for_seed_.fetch_sub(1);
      continue;
    }
    lock.unlock();
    // Its caller waits for it: no pace.
    auto listing = list_indexed(dir, false);
    if (!listing) return fail(listing.error());
    (void)reconcile(std::move(*listing));
  }
}

void CacheIndex::record_locked(const std::string& name, PreviewFacts facts) {
  contents_.record(name, facts.size, Order{facts.mtime_ns, arrivals_.fetch_add(1)});
  note_change_locked(name);
}

void CacheIndex::forget_locked(std::unordered_map<std::string, Entry>::iterator entry) {
  note_change_locked(entry->first);
  contents_.forget(entry);
}

void CacheIndex::note_change_locked(const std::string& name) {
  ++changes_;
  if (listings_running_ > 0) journal_.emplace_back(changes_, name);
}

void CacheIndex::end_listing_locked(const Listing& listing) {
  if (listing.follow != follows_) return;  // counted no more
  if (--listings_running_ == 0) journal_.clear();
  listing_ended_.notify_all();
}

}  // namespace tovani::cache
