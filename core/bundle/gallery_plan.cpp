#include "bundle/gallery_plan.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "model/slug.hpp"
#include "model/workspace_json.hpp"
#include "util/text.hpp"

namespace tovani::bundle {

bool is_expired(const model::Gallery& gallery, std::uint64_t now) {
  return gallery.expires_at_epoch.has_value() && *gallery.expires_at_epoch <= now;
}

Result<std::optional<PlannedGallery>> plan_gallery(const model::WorkspaceState& workspace, std::size_t index,
                                                   std::uint64_t now, std::span<const GalleryEntry> listed) {
  const model::Gallery& gallery = workspace.galleries[index];
  if (!gallery.published || gallery.items.empty()) return std::nullopt;

  // The slug is checked before the expiry, so an expired gallery with a bad
  // slug stops the build too.
  auto slug = model::validate_slug(gallery.slug, gallery.id, workspace.galleries);
  if (!slug) return fail(CoreError::Bundle{slug.error().display()});
  // validate_slug compares other galleries' slugs as stored; two slugs that
  // differ only by blanks around them would still become one path here and
  // put one gallery's page behind the other's entry.
  if (std::any_of(listed.begin(), listed.end(), [&](const auto& e) { return e.slug == *slug; })) {
    // Named by its stored title, as validate_slug names the gallery it meets.
    std::string title;
    for (std::size_t i = 0; i < index; ++i) {
      const model::Gallery& other = workspace.galleries[i];
      if (other.published && !other.items.empty() && text::trim(other.slug) == *slug) {
        title = other.title;
        break;
      }
    }
    return fail(CoreError::Bundle{CoreError(CoreError::SlugTaken{*slug, title}).display()});
  }

  PlannedGallery plan;
  plan.gallery = &gallery;
  plan.expired = is_expired(gallery, now);
  plan.entry.slug = std::move(*slug);
  plan.entry.title = std::string(text::trim(gallery.title));
  plan.entry.description = std::string(text::trim(gallery.description));
  plan.entry.visibility = std::string(model::json_text(gallery.visibility));
  plan.entry.expires_at_ms = expires_at_ms(gallery.expires_at_epoch);
  if (plan.expired) return plan;

  if (gallery.visibility == model::Visibility::Private) {
    if (text::trim(gallery.passcode).empty()) {
      return fail(CoreError::Bundle{"私密画廊「" + gallery.title + "」缺少访问口令"});
    }
    plan.entry.pass_hash = pass_hash(gallery.passcode);
  }
  return plan;
}

std::uint64_t estimate_published_asset_files(const model::WorkspaceState& workspace, std::uint64_t now,
                                             std::optional<std::string_view> going_online) {
  std::uint64_t galleries = 0;
  std::unordered_set<std::string_view> photos;
  for (const auto& gallery : workspace.galleries) {
    if (gallery.items.empty()) continue;
    const bool online = going_online == gallery.id || (gallery.published && !is_expired(gallery, now));
    if (!online) continue;
    ++galleries;
    photos.insert(gallery.items.begin(), gallery.items.end());
  }
  if (galleries == 0) return 0;
  return galleries + photos.size() + 2;
}

}  // namespace tovani::bundle
