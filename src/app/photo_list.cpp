/*
 * Builds the shared, immutable photo storage with its id index and a unique version, and frees it
 * through an optional releaser once the last copy lets go; lookups by id use the index and count
 * into a process-wide total.
 */
#include "app/photo_list.hpp"

#include <atomic>

namespace tovani::app {

namespace {

std::atomic<std::uint64_t> lookups_made{0};

}  // namespace

std::shared_ptr<const PhotoList::Shared> PhotoList::make(std::vector<scanner::PhotoRecord> photos) {
  static std::atomic<std::uint64_t> next_version{1};
  // The custom deleter sends destruction through release, so a releaser set by free_with can move
  // the freeing elsewhere.
  auto shared = std::shared_ptr<Shared>(new Shared, &PhotoList::release);
  shared->records = std::move(photos);
  shared->version = next_version.fetch_add(1, std::memory_order_relaxed);
  shared->index.reserve(shared->records.size());
  // The first photo with an id wins, as a walk from the front finds it.
  for (std::size_t i = 0; i < shared->records.size(); ++i) shared->index.emplace(shared->records[i].id, i);
  return shared;
}

void PhotoList::release(const Shared* shared) {
  // Taken out first because the releaser lives inside the Shared that `owner` will free.
  Releaser releaser = std::move(shared->releaser);
  // The records go with the last owner of this one, which `free` drops.
  std::shared_ptr<const Shared> owner(shared);
  // Without a releaser, `owner` is dropped on return and frees the records on this thread.
  if (!releaser) return;
  releaser([owner = std::move(owner)]() mutable { owner.reset(); });
}

// Even an empty list gets its own Shared, so shared_ is never null.
PhotoList::PhotoList() : shared_(make({})) {}

PhotoList::PhotoList(std::vector<scanner::PhotoRecord> photos) : shared_(make(std::move(photos))) {}

PhotoList& PhotoList::operator=(std::vector<scanner::PhotoRecord> photos) {
  shared_ = make(std::move(photos));
  return *this;
}

const scanner::PhotoRecord* PhotoList::find(std::string_view id) const {
  auto position = position_of(id);
  return position ? &records()[*position] : nullptr;
}

std::optional<std::size_t> PhotoList::position_of(std::string_view id) const {
  lookups_made.fetch_add(1, std::memory_order_relaxed);
  auto it = shared_->index.find(id);
  if (it == shared_->index.end()) return std::nullopt;
  return it->second;
}

std::uint64_t PhotoList::lookups() { return lookups_made.load(std::memory_order_relaxed); }

}  // namespace tovani::app
