#pragma once
// The site bundle builder: turns the workspace's published galleries into the
// complete static site in memory (style sheet, gallery script, one page per
// gallery, the large preview of every photo, the Worker script with the
// site's data). No network; its only side effect is on the preview cache,
// which may generate missing large previews.
#include <cstdint>
#include <span>

#include "bundle/gallery_plan.hpp"
#include "bundle/html.hpp"
#include "bundle/site_bundle.hpp"
#include "bundle/site_data.hpp"
#include "cache/preview_cache.hpp"
#include "model/error.hpp"
#include "model/workspace.hpp"
#include "scanner/photo_record.hpp"

namespace tovani::bundle {

// Builds the site as of the system clock's current UNIX second (0 before the
// epoch).
Result<SiteBundle> build_site_bundle(const model::WorkspaceState& workspace,
                                     std::span<const scanner::PhotoRecord> photos, const cache::PreviewCache& cache);

// Builds the site as of `now` (UNIX seconds): galleries whose expiry instant
// is at or before `now` are listed as expired, without page or assets.
Result<SiteBundle> build_site_bundle_at(const model::WorkspaceState& workspace,
                                        std::span<const scanner::PhotoRecord> photos, const cache::PreviewCache& cache,
                                        std::uint64_t now);

}  // namespace tovani::bundle
