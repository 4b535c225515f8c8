#pragma once
// The scanned photos as the studio keeps them: one immutable list shared by
// every copy (the views' lists, handlers, background jobs), with an index by
// id built once when the list is replaced, so that finding a photo by its id
// costs the same whatever the library holds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scanner/photo_record.hpp"

namespace tovani::app {

class PhotoList {
 public:
  PhotoList();
  PhotoList(std::vector<scanner::PhotoRecord> photos);  // NOLINT: a list reads as its photos
  PhotoList& operator=(std::vector<scanner::PhotoRecord> photos);
  // Copies share the list; a list moved from keeps it too, so none is ever
  // left without one.
  PhotoList(const PhotoList&) = default;
  PhotoList& operator=(const PhotoList&) = default;

  const std::vector<scanner::PhotoRecord>& records() const { return shared_->records; }
  operator const std::vector<scanner::PhotoRecord>&() const { return records(); }  // NOLINT
  const scanner::PhotoRecord* begin() const { return records().data(); }
  const scanner::PhotoRecord* end() const { return records().data() + records().size(); }
  const scanner::PhotoRecord* data() const { return records().data(); }
  std::size_t size() const { return records().size(); }
  bool empty() const { return records().empty(); }
  const scanner::PhotoRecord& operator[](std::size_t i) const { return records()[i]; }
  const scanner::PhotoRecord& at(std::size_t i) const { return records().at(i); }
  const scanner::PhotoRecord& front() const { return records().front(); }
  const scanner::PhotoRecord& back() const { return records().back(); }

  // The first photo with that id; none when no photo has it.
  const scanner::PhotoRecord* find(std::string_view id) const;
  std::optional<std::size_t> position_of(std::string_view id) const;
  // How many photos were looked up by id in this process (find and
  // position_of), all told: what deriving a list from ids costs.
  static std::uint64_t lookups();
  // No two photos share an id: the one position_of gives is the only one.
  bool ids_unique() const { return shared_->index.size() == shared_->records.size(); }
  // Hands the freeing of the records to `releaser` once the last copy is
  // dropped, wherever that happens: a library's list takes long to free,
  // and its last copy may well go on the main thread (a rescan's completion,
  // a frame's handlers). The releaser runs `free` where it likes (or drops
  // it: the records go when `free` does). Set it on one thread while other
  // threads may only drop their copies.
  using Releaser = std::function<void(std::function<void()> free)>;
  void free_with(Releaser releaser) const { shared_->releaser = std::move(releaser); }

  // Differs for every list ever assigned, so that what is derived from the
  // photos can tell whether it is still current.
  std::uint64_t version() const { return shared_->version; }

 private:
  struct Shared {
    std::vector<scanner::PhotoRecord> records;
    std::unordered_map<std::string_view, std::size_t> index;  // views into `records`
    std::uint64_t version = 0;
    // Set by free_with; only the last owner reads it.
    mutable Releaser releaser;
  };
  static std::shared_ptr<const Shared> make(std::vector<scanner::PhotoRecord> photos);
  static void release(const Shared* shared);
  std::shared_ptr<const Shared> shared_;
};

}  // namespace tovani::app
