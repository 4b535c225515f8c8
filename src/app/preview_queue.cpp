/*
 * Keeps waiting requests in a list ordered by last ask, with a map from key to list node: asks
 * append or move to the back, take_newest pops the back, and drop_asked_before pops stale requests
 * from the front.
 */
#include "app/preview_queue.hpp"

#include <utility>

namespace tovani::app {

std::string PreviewQueue::key_of(std::string_view photo_id, bool large) {
  // The size prefix keeps one photo's small and large requests under separate keys.
  std::string key(large ? "L" : "S");
  key += photo_id;
  return key;
}

void PreviewQueue::ask(PreviewRequest request, std::uint64_t pass) {
  // A request that is already waiting keeps its stored source and orientation; only its pass and
  // its place change.
  if (ask_again(request.photo_id, request.large, pass)) return;
  std::string key = key_of(request.photo_id, request.large);
  entries_.push_back({std::move(request), pass});
  by_key_.emplace(std::move(key), std::prev(entries_.end()));
}

bool PreviewQueue::ask_again(std::string_view photo_id, bool large, std::uint64_t pass) {
  auto it = by_key_.find(key_of(photo_id, large));
  if (it == by_key_.end()) return false;
  it->second->pass = pass;
  // splice relinks the node in place, so the iterators kept in by_key_ stay valid.
  entries_.splice(entries_.end(), entries_, it->second);
  return true;
}

std::vector<PreviewRequest> PreviewQueue::drop_asked_before(std::uint64_t pass) {
  std::vector<PreviewRequest> dropped;
  while (!entries_.empty() && entries_.front().pass < pass) {
    by_key_.erase(key_of(entries_.front().request.photo_id, entries_.front().request.large));
    dropped.push_back(std::move(entries_.front().request));
    entries_.pop_front();
  }
  return dropped;
}

std::optional<PreviewRequest> PreviewQueue::take_newest() {
  if (entries_.empty()) return std::nullopt;
  PreviewRequest request = std::move(entries_.back().request);
  entries_.pop_back();
  by_key_.erase(key_of(request.photo_id, request.large));
  return request;
}

}  // namespace tovani::app
