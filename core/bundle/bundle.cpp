/*
 * Builds the site bundle from the workspace and the library's photo records: build_site_bundle
 * reads the system clock and passes the second to build_site_bundle_at, which indexes the records
 * by id and hands a photo lookup and a large-preview callable to build_site_bundle_with.
 */
#include "bundle/bundle.hpp"

#include <chrono>
#include <string_view>
#include <unordered_map>

#include "bundle/site_builder.hpp"

namespace tovani::bundle {

Result<SiteBundle> build_site_bundle(const model::WorkspaceState& workspace,
                                     std::span<const scanner::PhotoRecord> photos, const cache::PreviewCache& cache) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock before the epoch gives a negative count, clamped to 0.
  return build_site_bundle_at(workspace, photos, cache, seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds));
}

Result<SiteBundle> build_site_bundle_at(const model::WorkspaceState& workspace,
                                        std::span<const scanner::PhotoRecord> photos, const cache::PreviewCache& cache,
                                        std::uint64_t now) {
  // The first record of each id, as a linear search would find it, without
  // scanning the whole library for every gallery item.
  std::unordered_map<std::string_view, const scanner::PhotoRecord*> by_id;
  by_id.reserve(photos.size());
  // try_emplace leaves an existing key alone, so a duplicate id keeps its first record.
  for (const auto& photo : photos) by_id.try_emplace(photo.id, &photo);

  const FindPhoto find = [&](std::string_view id) -> std::optional<PhotoView> {
    const auto it = by_id.find(id);
    if (it == by_id.end()) return std::nullopt;
    const scanner::PhotoRecord& p = *it->second;
    // The source is the rendered path when it holds one, else the raw file.
    return PhotoView{p.name,  p.taken_at, p.camera, p.exif, p.width, p.height,
                     p.rendered_path ? p.rendered_path : p.raw_path, p.orientation};
  };
  const LargePreview large = [&](const std::filesystem::path& source, std::uint8_t orientation) {
    return cache.get_or_generate(source, orientation, true);
  };
  return build_site_bundle_with(workspace, now, find, large);
}

}  // namespace tovani::bundle
