// A kept stage brought up to date with one changed run of the gallery's
// items: a photographer adds or removes a photo at a time, and resolving
// every item of a large gallery again for each would make the edit cost
// what the gallery holds.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/view_lists.hpp"

namespace tovani::app {

namespace {

// Marks, in the first items, a photo whose first item was removed while it
// is looked for further on; no item position is that large.
constexpr std::size_t kLookedFor = kNotInGallery - 1;

}  // namespace

void apply_items_change(ActiveGalleryPhotos& kept, const PhotoList& photos, const model::PhotoIds& after,
                        const model::ItemsChange& change) {
  const std::vector<std::size_t>& before = *kept.stage;
  const std::size_t at = change.at;
  const std::size_t removed_end = at + change.removed;
  const std::size_t inserted_end = at + change.inserted;

  // A new list: the old one may be held by tiles and the lightbox.
  auto stage = std::make_shared<std::vector<std::size_t>>();
  stage->reserve(before.size() - change.removed + change.inserted);
  stage->insert(stage->end(), before.begin(), before.begin() + static_cast<std::ptrdiff_t>(at));
  for (std::size_t k = at; k < inserted_end; ++k)
    stage->push_back(photos.position_of(after[k]).value_or(kMissingPhoto));
  stage->insert(stage->end(), before.begin() + static_cast<std::ptrdiff_t>(removed_end), before.end());

  std::vector<std::size_t>& first = kept.first_items;
  // The photos that lose their first item, before the positions move.
  std::vector<std::size_t> lost;
  for (std::size_t k = at; k < removed_end; ++k) {
    const std::size_t p = before[k];
    if (p != kMissingPhoto && first[p] == k) {
      first[p] = kLookedFor;
      lost.push_back(p);
    }
  }
  // Items after the run keep their photos and move by what the run grew.
  if (change.inserted != change.removed) {
    for (std::size_t& item : first) {
      if (item != kNotInGallery && item != kLookedFor && item >= removed_end)
        item = item - change.removed + change.inserted;
    }
  }
  // An inserted item comes before every item after the run.
  for (std::size_t k = at; k < inserted_end; ++k) {
    const std::size_t p = (*stage)[k];
    if (p == kMissingPhoto) continue;
    if (first[p] == kNotInGallery || first[p] == kLookedFor || first[p] > k) first[p] = k;
  }
  // A photo that lost its first item and was not inserted again may still
  // be named after the run.
  std::erase_if(lost, [&](std::size_t p) { return first[p] != kLookedFor; });
  std::size_t looked_for = lost.size();
  for (std::size_t k = inserted_end; looked_for > 0 && k < stage->size(); ++k) {
    const std::size_t p = (*stage)[k];
    if (p != kMissingPhoto && first[p] == kLookedFor) {
      first[p] = k;
      --looked_for;
    }
  }
  for (std::size_t p : lost) {
    if (first[p] == kLookedFor) first[p] = kNotInGallery;
  }

  kept.updated_from = kept.stage;
  kept.change = change;
  kept.stage = std::move(stage);
}

}  // namespace tovani::app
