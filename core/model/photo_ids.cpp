#include "model/photo_ids.hpp"

#include <algorithm>
#include <iterator>

namespace tovani::model {

namespace {

// Galleries are copied to the threads that write and publish them, and a
// stamp drawn anywhere must differ from every other.
std::atomic<std::uint64_t> next_stamp{1};
std::atomic<std::uint64_t> compared{0};
std::atomic<std::uint64_t> items_read{0};
std::atomic<std::uint64_t> copied{0};

// Chunk sizes: a chunk grown past the largest is split in two, and one of
// several that shrank below the smallest joins a neighbour, so the chunks
// number about a 256th of the items and no change copies more than a few
// hundred ids.
constexpr std::size_t kLargest = 512;
constexpr std::size_t kSmallest = 128;
constexpr std::size_t kBuilt = 256;

}  // namespace

PhotoIds::Held::Held(const Held& other) noexcept : chunk_(other.chunk_) {
  // Relaxed: a new holder is made from one that is held, and nothing it
  // reads was written after.
  if (chunk_) chunk_->holders.fetch_add(1, std::memory_order_relaxed);
}

PhotoIds::Held& PhotoIds::Held::operator=(const Held& other) noexcept {
  Held taken(other);
  std::swap(chunk_, taken.chunk_);
  return *this;
}

PhotoIds::Held& PhotoIds::Held::operator=(Held&& other) noexcept {
  Held taken(std::move(other));
  std::swap(chunk_, taken.chunk_);
  return *this;
}

PhotoIds::Held::~Held() {
  // Release what this holder read to whoever deletes or changes the chunk
  // after it, on any thread.
  if (chunk_ && chunk_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete chunk_;
}

std::vector<std::string>& PhotoIds::Held::writable() {
  // Acquire: a list on another thread that let go of the chunk read it
  // before it did, and so before the change. None can take it up again
  // meanwhile: only a copy of this list could, and copying a list while it
  // changes is no more allowed than for any other value.
  if (chunk_->holders.load(std::memory_order_acquire) != 1) {
    copied.fetch_add(chunk_->ids.size(), std::memory_order_relaxed);
    *this = Held(chunk_->ids);
  }
  return chunk_->ids;
}

PhotoIds::const_iterator& PhotoIds::const_iterator::operator+=(difference_type n) {
  if (n == 0) return *this;
  const difference_type offset = static_cast<difference_type>(offset_) + n;
  if (chunk_ < list_->chunks_.size() && offset >= 0 &&
      offset < static_cast<difference_type>(list_->chunks_[chunk_].size())) {
    offset_ = static_cast<std::size_t>(offset);
  } else {
    *this = list_->at_position(static_cast<std::size_t>(static_cast<difference_type>(position()) + n));
  }
  return *this;
}

std::uint64_t PhotoIds::fresh_stamp() { return next_stamp.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t PhotoIds::contents_compared() { return compared.load(std::memory_order_relaxed); }

std::uint64_t PhotoIds::items_compared() { return items_read.load(std::memory_order_relaxed); }

std::uint64_t PhotoIds::ids_copied() { return copied.load(std::memory_order_relaxed); }

bool PhotoIds::same_items(const PhotoIds& a, const PhotoIds& b) {
  compared.fetch_add(1, std::memory_order_relaxed);
  if (a.size() != b.size()) return false;
  std::uint64_t read = 0;
  bool same = true;
  for (const_iterator i = a.begin(), j = b.begin(); same && i != a.end();) {
    // A chunk both hold, from one offset on, holds the same ids in both.
    if (i.offset_ == j.offset_ && a.chunks_[i.chunk_].same_chunk(b.chunks_[j.chunk_])) {
      i = {&a, i.chunk_ + 1, 0};
      j = {&b, j.chunk_ + 1, 0};
      continue;
    }
    ++read;
    same = *i++ == *j++;
  }
  items_read.fetch_add(read, std::memory_order_relaxed);
  return same;
}

bool PhotoIds::same_items(const PhotoIds& a, const std::vector<std::string>& b) {
  compared.fetch_add(1, std::memory_order_relaxed);
  if (a.size() != b.size()) return false;
  const auto first_unlike = std::ranges::mismatch(a, b).in1;
  items_read.fetch_add(std::min(static_cast<std::size_t>(first_unlike - a.begin()) + 1, a.size()),
                       std::memory_order_relaxed);
  return first_unlike == a.end();
}

ItemsChange PhotoIds::difference(const PhotoIds& older, const PhotoIds& newer) {
  if (older.stamp_ == newer.stamp_) return {older.size(), 0, 0};
  const std::size_t shorter = std::min(older.size(), newer.size());
  std::uint64_t read = 0;
  const auto shared_from_here = [&](const const_iterator& i, const const_iterator& j) {
    return i.offset_ == j.offset_ && older.chunks_[i.chunk_].same_chunk(newer.chunks_[j.chunk_]);
  };

  std::size_t at = 0;
  for (const_iterator i = older.begin(), j = newer.begin(); at < shorter;) {
    if (shared_from_here(i, j)) {
      // Both hold the rest of the chunk, so both are at least this long.
      at += older.chunks_[i.chunk_].size() - i.offset_;
      i = {&older, i.chunk_ + 1, 0};
      j = {&newer, j.chunk_ + 1, 0};
      continue;
    }
    ++read;
    if (*i++ != *j++) break;
    ++at;
  }

  const std::size_t room = shorter - at;
  std::size_t tail = 0;
  for (const_iterator i = older.end(), j = newer.end(); tail < room;) {
    --i;
    --j;
    if (shared_from_here(i, j)) {
      // The chunk's ids up to here are the same in both.
      const std::size_t run = std::min(i.offset_ + 1, room - tail);
      tail += run;
      i.offset_ -= run - 1;
      j.offset_ -= run - 1;
      continue;
    }
    ++read;
    if (*i != *j) break;
    ++tail;
  }
  items_read.fetch_add(read, std::memory_order_relaxed);
  return {at, older.size() - at - tail, newer.size() - at - tail};
}

PhotoIds::PhotoIds(std::vector<std::string> ids) : stamp_(fresh_stamp()) { rebuild(std::move(ids)); }

PhotoIds& PhotoIds::operator=(const PhotoIds& other) {
  if (this == &other) return *this;
  // Taken whole before anything here changes: a copy that fails leaves
  // this list as it was.
  PhotoIds taken(other);
  *this = std::move(taken);
  return *this;
}

PhotoIds& PhotoIds::operator=(PhotoIds&& other) noexcept {
  if (this == &other) return *this;
  chunks_ = std::move(other.chunks_);
  ends_ = std::move(other.ends_);
  stamp_ = std::exchange(other.stamp_, kEmpty);
  other.chunks_.clear();
  other.ends_.clear();
  return *this;
}

PhotoIds& PhotoIds::operator=(std::vector<std::string> ids) {
  const Restamp restamp{*this};
  rebuild(std::move(ids));
  return *this;
}

PhotoIds& PhotoIds::operator=(std::initializer_list<std::string> ids) { return *this = std::vector<std::string>(ids); }

void PhotoIds::push_back(std::string id) { insert(end(), std::move(id)); }

PhotoIds::const_iterator PhotoIds::insert(const_iterator at, std::string id) {
  const Restamp restamp{*this};
  const std::size_t position = at.position();
  if (chunks_.empty()) {
    std::vector<std::string> first;
    first.push_back(std::move(id));
    chunks_.emplace_back(std::move(first));
    recount(0);
    return begin();
  }
  // At the start of a chunk, the end of the one before takes the id:
  // appends then fill the last chunk rather than start one each.
  std::size_t chunk = at.chunk_;
  std::size_t offset = at.offset_;
  if (offset == 0 && chunk > 0) offset = chunks_[--chunk].size();
  std::vector<std::string>& ids = chunks_[chunk].writable();
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(offset), std::move(id));
  settle(chunk, chunk);
  return at_position(position);
}

PhotoIds::const_iterator PhotoIds::erase(const_iterator at) { return erase(at, std::next(at)); }

PhotoIds::const_iterator PhotoIds::erase(const_iterator first, const_iterator last) {
  const Restamp restamp{*this};
  const std::size_t position = first.position();
  if (first == last) return at_position(position);
  const auto cut = [&](std::size_t chunk, std::size_t from, std::size_t to) {
    std::vector<std::string>& ids = chunks_[chunk].writable();
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(to));
  };
  if (first.chunk_ == last.chunk_) {
    cut(first.chunk_, first.offset_, last.offset_);
  } else {
    // The chunks wholly inside go unread; the two the range cuts into keep
    // what lies outside it.
    if (first.offset_ > 0) cut(first.chunk_, first.offset_, chunks_[first.chunk_].size());
    if (last.offset_ > 0) cut(last.chunk_, 0, last.offset_);
    const std::size_t kept = first.chunk_ + (first.offset_ > 0 ? 1 : 0);
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(kept),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(last.chunk_));
  }
  settle(first.chunk_, first.chunk_ + 1);
  return at_position(position);
}

void PhotoIds::clear() {
  const Restamp restamp{*this};
  chunks_.clear();
  ends_.clear();
}

PhotoIds::const_iterator PhotoIds::at_position(std::size_t position) const {
  if (position >= size()) return end();
  const auto chunk = static_cast<std::size_t>(std::ranges::upper_bound(ends_, position) - ends_.begin());
  return {this, chunk, position - chunk_start(chunk)};
}

std::vector<std::string> PhotoIds::flattened() const {
  std::vector<std::string> ids;
  ids.reserve(size());
  for (const Held& chunk : chunks_) ids.insert(ids.end(), chunk.ids().begin(), chunk.ids().end());
  copied.fetch_add(ids.size(), std::memory_order_relaxed);
  return ids;
}

void PhotoIds::rebuild(std::vector<std::string> ids) {
  const std::size_t count = (ids.size() + kBuilt - 1) / kBuilt;
  std::vector<Held> chunks;
  chunks.reserve(count);
  for (std::size_t chunk = 0, from = 0; chunk < count; ++chunk) {
    // Even shares, so that none is small.
    const std::size_t to = ids.size() * (chunk + 1) / count;
    chunks.emplace_back(
        std::vector<std::string>(std::make_move_iterator(ids.begin() + static_cast<std::ptrdiff_t>(from)),
                                 std::make_move_iterator(ids.begin() + static_cast<std::ptrdiff_t>(to))));
    from = to;
  }
  chunks_ = std::move(chunks);
  recount(0);
}

// Chunks [first, last] may have left the sizes above: brings them back, and
// the ends from there on up to date.
void PhotoIds::settle(std::size_t first, std::size_t last) {
  std::size_t chunk = first;
  std::size_t stop = last + 1;
  std::size_t changed = first;
  while (chunk < stop && chunk < chunks_.size()) {
    const std::size_t held = chunks_[chunk].size();
    if (held == 0) {
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
      --stop;
    } else if (held > kLargest) {
      split(chunk);
      chunk += 2;
      ++stop;
    } else if (held < kSmallest && chunks_.size() > 1) {
      // With the smaller neighbour, which is then checked again with it.
      const bool with_next =
          chunk == 0 || (chunk + 1 < chunks_.size() && chunks_[chunk + 1].size() < chunks_[chunk - 1].size());
      const std::size_t joined = with_next ? chunk : chunk - 1;
      if (join(joined)) --stop;
      chunk = joined;
      changed = std::min(changed, joined);
    } else {
      ++chunk;
    }
  }
  recount(changed);
}

void PhotoIds::split(std::size_t chunk) {
  std::vector<std::string>& ids = chunks_[chunk].writable();
  const auto half = static_cast<std::ptrdiff_t>(ids.size() / 2);
  std::vector<std::string> upper(std::make_move_iterator(ids.begin() + half), std::make_move_iterator(ids.end()));
  ids.erase(ids.begin() + half, ids.end());
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1, Held(std::move(upper)));
}

bool PhotoIds::join(std::size_t chunk) {
  std::vector<std::string>& ids = chunks_[chunk].writable();
  std::vector<std::string>& next = chunks_[chunk + 1].writable();
  ids.insert(ids.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk) + 1);
  if (ids.size() <= kLargest) return true;
  split(chunk);
  return false;
}

void PhotoIds::recount(std::size_t from) {
  ends_.resize(chunks_.size());
  for (std::size_t chunk = from; chunk < chunks_.size(); ++chunk)
    ends_[chunk] = chunk_start(chunk) + chunks_[chunk].size();
}

}  // namespace tovani::model
