#include "cache/cache_index.hpp"

#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "util/saturating.hpp"

namespace tovani::cache {

Result<void> CacheIndex::publish(const std::filesystem::path& dir, const std::filesystem::path& temp,
                                 const std::string& name, PreviewFacts facts) {
  const std::lock_guard lock(mutex_);
  if (std::rename(temp.c_str(), (dir / name).c_str()) != 0) return fail(CoreError::io_from_errno());
  if (seeded_for(dir)) record_locked(name, facts);
  return {};
}

void CacheIndex::touched(const std::filesystem::path& dir, const std::string& name, int fd) {
  const std::lock_guard lock(mutex_);
  if (!seeded_for(dir)) return;  // the seeding listing will find the new time
  struct stat info {};
  // A preview that an eviction deleted after it was opened has no link left
  // and must not come back into the index.
  if (::fstat(fd, &info) != 0 || info.st_nlink == 0 || !S_ISREG(info.st_mode)) return;
  record_locked(name, PreviewFacts{static_cast<std::uint64_t>(info.st_size), nanoseconds_since_epoch(info.st_mtim)});
}

Result<std::uint64_t> CacheIndex::evict(const std::filesystem::path& dir, std::uint64_t cap,
                                        const std::string* keep) {
  const std::lock_guard lock(mutex_);
  if (auto seeded = seed_locked(dir); !seeded) return fail(seeded.error());
  std::uint64_t freed = 0;
  auto oldest = by_age_.begin();
  while (total_ > cap && oldest != by_age_.end()) {
    const auto entry = entries_.find(oldest->second);
    ++oldest;  // before the entry (and its place in this map) may go
    if (keep != nullptr && entry->first == *keep) continue;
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
  const std::lock_guard lock(mutex_);
  auto listing = list_cache_entries(dir);
  if (!listing) return fail(listing.error());
  std::uint64_t freed = 0;
  std::vector<CacheEntry> kept;
  for (CacheEntry& entry : *listing) {
    if (::unlink(entry.path.c_str()) == 0) {
      freed = saturating_add(freed, entry.size);
    } else if (errno != ENOENT) {
      kept.push_back(std::move(entry));
    }
  }
  reset_locked(dir, kept);
  return freed;
}

Result<std::uint64_t> CacheIndex::listed_total(const std::filesystem::path& dir) {
  const std::lock_guard lock(mutex_);
  auto listing = list_cache_entries(dir);
  if (!listing) return fail(listing.error());
  reset_locked(dir, *listing);
  return total_;
}

Result<std::uint64_t> CacheIndex::running_total(const std::filesystem::path& dir) {
  const std::lock_guard lock(mutex_);
  if (auto seeded = seed_locked(dir); !seeded) return fail(seeded.error());
  return total_;
}

std::size_t CacheIndex::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

Result<void> CacheIndex::seed_locked(const std::filesystem::path& dir) {
  if (seeded_for(dir)) return {};
  auto listing = list_cache_entries(dir);
  if (!listing) return fail(listing.error());
  reset_locked(dir, *listing);
  return {};
}

void CacheIndex::reset_locked(const std::filesystem::path& dir, const std::vector<CacheEntry>& listing) {
  entries_.clear();
  by_age_.clear();
  total_ = 0;
  seeded_dir_ = dir;
  for (const CacheEntry& entry : listing) {
    record_locked(entry.path.filename().native(), PreviewFacts{entry.size, entry.mtime_ns});
  }
}

void CacheIndex::record_locked(const std::string& name, PreviewFacts facts) {
  if (const auto known = entries_.find(name); known != entries_.end()) forget_locked(known);
  const auto place = by_age_.emplace(Order{facts.mtime_ns, arrivals_++}, name).first;
  entries_.emplace(name, Entry{facts.size, place});
  total_ = saturating_add(total_, facts.size);
}

void CacheIndex::forget_locked(std::unordered_map<std::string, Entry>::iterator entry) {
  total_ = total_ > entry->second.size ? total_ - entry->second.size : 0;
  by_age_.erase(entry->second.place);
  entries_.erase(entry);
}

}  // namespace tovani::cache
