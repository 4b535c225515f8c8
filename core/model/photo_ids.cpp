#include "model/photo_ids.hpp"

#include <algorithm>
#include <atomic>

namespace tovani::model {

namespace {

// Galleries are copied to the threads that write and publish them, and a
// stamp drawn anywhere must differ from every other.
std::atomic<std::uint64_t> next_stamp{1};
std::atomic<std::uint64_t> compared{0};

}  // namespace

std::uint64_t PhotoIds::fresh_stamp() { return next_stamp.fetch_add(1, std::memory_order_relaxed); }

bool PhotoIds::same_items(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  compared.fetch_add(1, std::memory_order_relaxed);
  return a == b;
}

ItemsChange PhotoIds::difference(const PhotoIds& older, const PhotoIds& newer) {
  const std::size_t shorter = std::min(older.size(), newer.size());
  if (older.stamp_ == newer.stamp_) return {older.size(), 0, 0};
  std::size_t at = 0;
  while (at < shorter && older.ids_[at] == newer.ids_[at]) ++at;
  std::size_t tail = 0;
  while (tail < shorter - at && older.ids_[older.size() - 1 - tail] == newer.ids_[newer.size() - 1 - tail]) ++tail;
  return {at, older.size() - at - tail, newer.size() - at - tail};
}

std::uint64_t PhotoIds::contents_compared() { return compared.load(std::memory_order_relaxed); }

PhotoIds& PhotoIds::operator=(const PhotoIds& other) {
  if (this == &other) return *this;
  // A copy that fails half way leaves items of neither list: the fresh
  // stamp that `modify` leaves then is the right one.
  modify([&](std::vector<std::string>& ids) { ids = other.ids_; });
  stamp_ = other.stamp_;
  return *this;
}

PhotoIds& PhotoIds::operator=(PhotoIds&& other) noexcept {
  if (this == &other) return *this;
  ids_ = std::move(other.ids_);
  stamp_ = std::exchange(other.stamp_, kEmpty);
  other.ids_.clear();
  return *this;
}

PhotoIds& PhotoIds::operator=(std::vector<std::string> ids) {
  modify([&](std::vector<std::string>& own) { own = std::move(ids); });
  return *this;
}

PhotoIds& PhotoIds::operator=(std::initializer_list<std::string> ids) {
  modify([&](std::vector<std::string>& own) { own.assign(ids); });
  return *this;
}

void PhotoIds::push_back(std::string id) {
  modify([&](std::vector<std::string>& ids) { ids.push_back(std::move(id)); });
}

PhotoIds::const_iterator PhotoIds::insert(const_iterator at, std::string id) {
  const Restamp restamp{*this};
  return ids_.insert(at, std::move(id));
}

PhotoIds::const_iterator PhotoIds::erase(const_iterator at) {
  const Restamp restamp{*this};
  return ids_.erase(at);
}

PhotoIds::const_iterator PhotoIds::erase(const_iterator first, const_iterator last) {
  const Restamp restamp{*this};
  return ids_.erase(first, last);
}

void PhotoIds::clear() {
  modify([](std::vector<std::string>& ids) { ids.clear(); });
}

}  // namespace tovani::model
