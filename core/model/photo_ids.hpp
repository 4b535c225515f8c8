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
// nothing hands out a way to change them in place: iterators, elements and
// the vector are read-only, and every change goes through a member below
// (`modify` for any other), which stamps the list when it returns, even by
// an exception. A stamp given to an unchanged list costs one comparison of
// the items, never a change taken for no change.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
 public:
  using value_type = std::string;
  using size_type = std::size_t;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;  // read-only: see above

  PhotoIds() = default;
  PhotoIds(std::vector<std::string> ids)
      : ids_(std::move(ids)), stamp_(fresh_stamp()) {}  // NOLINT: implicit on purpose
  PhotoIds(std::initializer_list<std::string> ids) : PhotoIds(std::vector<std::string>(ids)) {}
  PhotoIds(const PhotoIds&) = default;
  PhotoIds(PhotoIds&& other) noexcept : ids_(std::move(other.ids_)), stamp_(std::exchange(other.stamp_, kEmpty)) {
    other.ids_.clear();
  }
  PhotoIds& operator=(const PhotoIds& other);
  PhotoIds& operator=(PhotoIds&& other) noexcept;
  PhotoIds& operator=(std::vector<std::string> ids);
  PhotoIds& operator=(std::initializer_list<std::string> ids);
  ~PhotoIds() = default;

  // Reading.
  const std::vector<std::string>& ids() const { return ids_; }
  operator const std::vector<std::string>&() const { return ids_; }  // NOLINT: implicit on purpose
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }
  const_iterator cbegin() const { return ids_.cbegin(); }
  const_iterator cend() const { return ids_.cend(); }
  const std::string* data() const { return ids_.data(); }
  size_type size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const std::string& operator[](size_type i) const { return ids_[i]; }
  const std::string& front() const { return ids_.front(); }
  const std::string& back() const { return ids_.back(); }

  // Changing: each gives the list a new stamp.
  void push_back(std::string id);
  const_iterator insert(const_iterator at, std::string id);
  const_iterator erase(const_iterator at);
  const_iterator erase(const_iterator first, const_iterator last);
  void clear();
  // Any other change: `change` gets the vector for the length of the call
  // (a reference kept past it would change the items unstamped).
  template <class Change>
  void modify(Change&& change) {
    const Restamp restamp{*this};
    std::forward<Change>(change)(ids_);
  }

  // Names the content: equal stamps, equal items.
  std::uint64_t stamp() const { return stamp_; }

  // What changed from `older` to `newer`: lists kept from an older state of
  // a gallery are brought up to date by it rather than built again.
  static ItemsChange difference(const PhotoIds& older, const PhotoIds& newer);

  // How many comparisons in this process have read items rather than
  // stamps: what a caller that compares many lists pays.
  static std::uint64_t contents_compared();

  friend bool operator==(const PhotoIds& a, const PhotoIds& b) {
    return a.stamp_ == b.stamp_ || same_items(a.ids_, b.ids_);
  }
  friend bool operator==(const PhotoIds& a, const std::vector<std::string>& b) { return same_items(a.ids_, b); }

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
  static bool same_items(const std::vector<std::string>& a, const std::vector<std::string>& b);

  std::vector<std::string> ids_;
  std::uint64_t stamp_ = kEmpty;
};

}  // namespace tovani::model
