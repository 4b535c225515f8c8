#pragma once
// The build of the published site from a workspace, with the photo list and
// the preview cache reached through two small functions, so the build can be
// driven by the real scanner and cache (bundle/bundle.hpp) or by a test.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "bundle/preview_pool.hpp"
#include "bundle/site_bundle.hpp"
#include "model/error.hpp"
#include "model/workspace.hpp"

namespace tovani::bundle {

// What the build needs of one photo of the photo list.
struct PhotoView {
  std::string_view name;
  std::string_view taken_at;
  std::string_view camera;
  std::string_view exif;
  std::uint32_t width = 0;   // display size, used when the preview's header cannot be read
  std::uint32_t height = 0;
  std::optional<std::filesystem::path> source;  // rendered file, else RAW file; none: skipped
  std::uint8_t orientation = 1;
};

// The photo with this id (the first one), or nothing when it is gone.
using FindPhoto = std::function<std::optional<PhotoView>(std::string_view id)>;

// `find_photo` is called on the calling thread, in workspace order;
// `large_preview` on the threads of a pool (one per core), several at once,
// once per distinct source and orientation, and the files it names are read
// and hashed there too. All of them are joined before this returns.
Result<SiteBundle> build_site_bundle_with(const model::WorkspaceState& workspace, std::uint64_t now,
                                          const FindPhoto& find_photo, const LargePreview& large_preview);

}  // namespace tovani::bundle
