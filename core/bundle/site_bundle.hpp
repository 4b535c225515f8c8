#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tovani::bundle {

// One static file of the published site.
struct BundleFile {
  std::string path;   // site path, always beginning with "/"
  std::string bytes;  // the file's content
  // The hash the platform knows the file by (crypto::compute_cf_asset_hash of
  // bytes and path), made here while the bytes are at hand, so that a deploy
  // reads it instead of passing over every byte again.
  std::string asset_hash;
};

// The complete published site, held in memory until it is deployed.
struct SiteBundle {
  // "/style.css", "/gallery.js", the gallery pages in workspace order, then
  // the assets in ascending path order; never more than kMaxSiteFiles.
  std::vector<BundleFile> files;
  std::string worker_script;
};

// The free plan's limit on static files; the Worker script is not one.
inline constexpr std::size_t kMaxSiteFiles = 20000;

}  // namespace tovani::bundle
