#pragma once
// The photos the lightbox steps through, captured when it opens: a list the
// views already keep (the contact sheet's visible photos, the stage's) and
// the photo list it indexes, both shared, so that opening the lightbox on a
// library of any size copies no id. The list never changes while it is
// held: a rescan or an edit makes new ones and leaves this one as it was.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/photo_list.hpp"

namespace tovani::app {

class LightboxPhotos {
 public:
  LightboxPhotos() = default;
  // The photos of `photos` at `positions`, in that order.
  LightboxPhotos(PhotoList photos, std::shared_ptr<const std::vector<std::size_t>> positions);
  // Photos named by id (tests, and callers holding ids).
  LightboxPhotos(std::vector<std::string> ids);  // NOLINT: a list of ids reads as one
  LightboxPhotos(std::initializer_list<std::string> ids) : LightboxPhotos(std::vector<std::string>(ids)) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The id of the photo at `index` (< size()).
  const std::string& operator[](std::size_t index) const;

  // The same photos in the same order (compares the ids one by one).
  friend bool operator==(const LightboxPhotos& a, const LightboxPhotos& b);

 private:
  PhotoList photos_;
  std::shared_ptr<const std::vector<std::size_t>> positions_;
  std::shared_ptr<const std::vector<std::string>> ids_;  // when made from ids
};

}  // namespace tovani::app
