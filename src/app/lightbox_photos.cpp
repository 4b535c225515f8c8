/*
 * Maps each lightbox position to a photo id, either from its own shared id list or through a
 * shared position list into a shared PhotoList; size, indexing and equality all check the id list
 * first.
 */
#include "app/lightbox_photos.hpp"

#include <utility>

namespace tovani::app {

LightboxPhotos::LightboxPhotos(PhotoList photos, std::shared_ptr<const std::vector<std::size_t>> positions)
    : photos_(std::move(photos)), positions_(std::move(positions)) {}

LightboxPhotos::LightboxPhotos(std::vector<std::string> ids)
    : ids_(std::make_shared<const std::vector<std::string>>(std::move(ids))) {}

std::size_t LightboxPhotos::size() const {
  if (ids_) return ids_->size();
  // With neither pointer set, as after default construction, the list counts as empty.
  return positions_ ? positions_->size() : 0;
}

const std::string& LightboxPhotos::operator[](std::size_t index) const {
  if (ids_) return (*ids_)[index];
  return photos_[(*positions_)[index]].id;
}

bool operator==(const LightboxPhotos& a, const LightboxPhotos& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace tovani::app
