#include "model/slug.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace tovani::model {

Result<std::string> validate_slug(std::string_view candidate, std::string_view gallery_id,
                                  std::span<const Gallery> galleries) {
  const auto slug = text::trim(candidate);
  if (slug.empty()) return fail(CoreError::EmptySlug{});
  const bool allowed = std::all_of(slug.begin(), slug.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
  });
  if (!allowed) return fail(CoreError::InvalidSlug{});
  for (const auto& gallery : galleries) {
    // Other galleries' slugs are compared as stored: a stored slug with
    // blanks around it is not the same link path until it is published.
    if (gallery.id != gallery_id && gallery.slug == slug) {
      return fail(CoreError::SlugTaken{std::string(slug), gallery.title});
    }
  }
  return std::string(slug);
}

}  // namespace tovani::model
