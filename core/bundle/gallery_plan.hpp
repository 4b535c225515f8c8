#pragma once
// Which galleries of a workspace the published site lists, and how: the part
// of building that needs only the workspace records.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "bundle/site_data.hpp"
#include "model/error.hpp"
#include "model/workspace.hpp"

namespace tovani::bundle {

// A published gallery with photo ids, as the site will list it.
struct PlannedGallery {
  const model::Gallery* gallery = nullptr;
  GalleryEntry entry;
  bool expired = false;  // listed without page, assets or passcode hash
};

// Plans gallery `index` of `workspace`: nothing when it is not published or
// has no photo ids; otherwise its entry, or the error that ends the build (a
// bad slug, a slug already listed by an earlier gallery, a live private
// gallery without passcode). `listed` holds the entries planned so far.
Result<std::optional<PlannedGallery>> plan_gallery(const model::WorkspaceState& workspace, std::size_t index,
                                                   std::uint64_t now, std::span<const GalleryEntry> listed);

// Expired: it has an expiry instant and now has reached it.
bool is_expired(const model::Gallery& gallery, std::uint64_t now);

// The number of static files a publish would produce: the published,
// unexpired galleries with photo ids, their distinct photo ids and the two
// fixed files; 0 when no gallery qualifies. The gallery `going_online`, when
// given, counts as published now whatever its flags say: a publish of it
// puts it online with its expiry ahead of now.
std::uint64_t estimate_published_asset_files(const model::WorkspaceState& workspace, std::uint64_t now,
                                             std::optional<std::string_view> going_online = std::nullopt);

}  // namespace tovani::bundle
