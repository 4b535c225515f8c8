#pragma once
// A gallery's photos by id, in gallery order, with a stamp that names the
// content. Every save asks of every gallery whether it changed since the
// last one; with a photographer's years of galleries, comparing the lists
// item by item cost more than the rest of an edit together. The stamp makes
// the answer for an unchanged list a comparison of two numbers:
//
// - every change takes a stamp never given before (one counter for the whole
//   process), so two lists with one stamp are copies of one content;
// - a copy keeps the stamp, since it holds the same content;
// - lists with different stamps are compared item by item.
//
// That holds only if nothing changes the items without a new stamp, so
// nothing hands out a way to change them in place: iterators and elements
// are read-only, and every change goes through a member below (`modify` for
// any other), which stamps the list when it returns, even by an exception.
// A stamp given to an unchanged list costs one comparison of the items,
// never a change taken for no change.
//
// Every save also copies each changed gallery for the thread that writes
// it, and a gallery may hold a hundred thousand photos: the ids live in
// chunks of a few hundred, and a copy takes the chunks, not the ids. A
// chunk held by one list alone is that list's to change; one held by more
// is never changed again, and a change copies the one chunk it touches.
// So a copy costs what the chunks count, a change what one chunk holds,
// and a copy may be read on one thread while the list it was taken from
// changes on another.
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tovani::model {

// How one item list differs from an older one: the older's items
// [at, at + removed) gave way to the newer's [at, at + inserted), and the
// items before and after are the same in both, in the same order. `at` is
// as large as it can be, and the unchanged tail as long as the rest allows.
struct ItemsChange {
  std::size_t at = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;

  friend bool operator==(const ItemsChange&, const ItemsChange&) = default;
};

class PhotoIds {
  // A run of ids, and how many lists hold it.
  struct Chunk {
    explicit Chunk(std::vector<std::string> held) : ids(std::move(held)) {}
    std::vector<std::string> ids;
    std::atomic<std::size_t> holders{1};
  };

  // One list's hold on a chunk.
  class Held {
   public:
    explicit Held(std::vector<std::string> ids) : chunk_(new Chunk(std::move(ids))) {}
    Held(const Held& other) noexcept;
    Held(Held&& other) noexcept : chunk_(std::exchange(other.chunk_, nullptr)) {}
    Held& operator=(const Held& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    ~Held();

    const std::vector<std::string>& ids() const { return chunk_->ids; }
    std::size_t size() const { return chunk_->ids.size(); }
    bool same_chunk(const Held& other) const { return chunk_ == other.chunk_; }
    // The ids to change: the chunk's own when no other list holds it, else
    // those of a copy this list then holds alone.
    std::vector<std::string>& writable();

   private:
    Chunk* chunk_;
  };

 public:
  // Read-only, random access; valid until the list changes or moves.
  class const_iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;

    reference operator*() const { return list_->chunks_[chunk_].ids()[offset_]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }

    const_iterator& operator++() {
      if (++offset_ == list_->chunks_[chunk_].size()) {
        ++chunk_;
        offset_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const const_iterator was = *this;
      ++*this;
      return was;
    }
    const_iterator& operator--() {
      if (offset_ == 0) offset_ = list_->chunks_[--chunk_].size();
      --offset_;
      return *this;
    }
    const_iterator operator--(int) {
      const const_iterator was = *this;
      --*this;
      return was;
    }
    const_iterator& operator+=(difference_type n);
    const_iterator& operator-=(difference_type n) { return *this += -n; }

    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.position()) - static_cast<difference_type>(b.position());
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.chunk_ == b.chunk_ && a.offset_ == b.offset_;
    }
    friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) {
      if (const auto by_chunk = a.chunk_ <=> b.chunk_; by_chunk != 0) return by_chunk;
      return a.offset_ <=> b.offset_;
    }

   private:
    friend class PhotoIds;
    const_iterator(const PhotoIds* list, std::size_t chunk, std::size_t offset)
        : list_(list), chunk_(chunk), offset_(offset) {}
    std::size_t position() const { return list_ ? list_->chunk_start(chunk_) + offset_ : 0; }

    // The end is one past the last chunk; every other position is inside a
    // chunk, none of which is empty.
    const PhotoIds* list_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t offset_ = 0;
  };

  using value_type = std::string;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const std::string&;
  using const_reference = const std::string&;
  using iterator = const_iterator;  // read-only: see above

  PhotoIds() = default;
  PhotoIds(std::vector<std::string> ids);  // NOLINT: implicit on purpose
  PhotoIds(std::initializer_list<std::string> ids) : PhotoIds(std::vector<std::string>(ids)) {}
  PhotoIds(const PhotoIds&) = default;
  PhotoIds(PhotoIds&& other) noexcept
      : chunks_(std::move(other.chunks_)), ends_(std::move(other.ends_)), stamp_(std::exchange(other.stamp_, kEmpty)) {
    other.chunks_.clear();
    other.ends_.clear();
  }
  PhotoIds& operator=(const PhotoIds& other);
  PhotoIds& operator=(PhotoIds&& other) noexcept;
  PhotoIds& operator=(std::vector<std::string> ids);
  PhotoIds& operator=(std::initializer_list<std::string> ids);
  ~PhotoIds() = default;

  // Reading.
  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const { return {this, chunks_.size(), 0}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_type size() const { return ends_.empty() ? 0 : ends_.back(); }
  bool empty() const { return chunks_.empty(); }
  const std::string& operator[](size_type i) const { return *at_position(i); }
  const std::string& front() const { return chunks_.front().ids().front(); }
  const std::string& back() const { return chunks_.back().ids().back(); }
  // How many chunks hold the items: what a copy costs.
  std::size_t chunk_count() const { return chunks_.size(); }

  // Changing: each gives the list a new stamp.
  void push_back(std::string id);
  const_iterator insert(const_iterator at, std::string id);
  const_iterator erase(const_iterator at);
  const_iterator erase(const_iterator first, const_iterator last);
  void clear();
  // Any other change: `change` gets the items as one vector for the length
  // of the call (they are copied out, and the list is built again from them
  // after, so this costs what the list holds).
  template <class Change>
  void modify(Change&& change) {
    const Restamp restamp{*this};
    std::vector<std::string> ids = flattened();
    try {
      std::forward<Change>(change)(ids);
    } catch (...) {
      rebuild(std::move(ids));
      throw;
    }
    rebuild(std::move(ids));
  }

  // Names the content: equal stamps, equal items.
  std::uint64_t stamp() const { return stamp_; }

  // What changed from `older` to `newer`: lists kept from an older state of
  // a gallery are brought up to date by it rather than built again. Chunks
  // the two share are known equal unread, so when `newer` was changed from
  // a copy of `older` this costs what the chunks count and the changed run
  // holds.
  static ItemsChange difference(const PhotoIds& older, const PhotoIds& newer);

  // How many comparisons in this process have read items rather than
  // stamps: what a caller that compares many lists pays.
  static std::uint64_t contents_compared();
  // How many pairs of items those comparisons, and `difference`, have read.
  static std::uint64_t items_compared();
  // How many ids lists in this process have copied from one another's
  // chunks (or out of themselves, for `modify`): what changing a copy pays.
  static std::uint64_t ids_copied();

  friend bool operator==(const PhotoIds& a, const PhotoIds& b) { return a.stamp_ == b.stamp_ || same_items(a, b); }
  friend bool operator==(const PhotoIds& a, const std::vector<std::string>& b) { return same_items(a, b); }

 private:
  // The stamp of a list empty since it was made or moved from; every
  // other stamp is drawn once.
  static constexpr std::uint64_t kEmpty = 0;

  struct Restamp {
    explicit Restamp(PhotoIds& changed) : list(changed) {}
    Restamp(const Restamp&) = delete;
    Restamp& operator=(const Restamp&) = delete;
    ~Restamp() { list.stamp_ = fresh_stamp(); }
    PhotoIds& list;
  };

  static std::uint64_t fresh_stamp();
  static bool same_items(const PhotoIds& a, const PhotoIds& b);
  static bool same_items(const PhotoIds& a, const std::vector<std::string>& b);

  std::size_t chunk_start(std::size_t chunk) const { return chunk == 0 ? 0 : ends_[chunk - 1]; }
  const_iterator at_position(std::size_t position) const;
  std::vector<std::string> flattened() const;
  void rebuild(std::vector<std::string> ids);
  void settle(std::size_t first, std::size_t last);
  void split(std::size_t chunk);
  bool join(std::size_t chunk);  // whether the two became one
  void recount(std::size_t from);

  std::vector<Held> chunks_;
  std::vector<std::size_t> ends_;  // ends_[c]: the items in chunks [0, c]
  std::uint64_t stamp_ = kEmpty;
};

static_assert(std::random_access_iterator<PhotoIds::const_iterator>);

}  // namespace tovani::model
