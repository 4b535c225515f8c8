#pragma once
// Collects the parts of a site (gallery entries, pages, asset bytes) and turns
// them into a SiteBundle. Knows nothing of workspaces or the preview cache:
// the builder decides what goes in, this decides how it is written.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/page.hpp"
#include "bundle/site_bundle.hpp"
#include "bundle/site_data.hpp"
#include "model/error.hpp"

namespace tovani::bundle {

// The asset path of preview bytes: "/assets/" + 16 hex digits + ".jpg".
std::string asset_path_for(std::string_view bytes);

class SiteAssembler {
 public:
  SiteAssembler();

  // Registers one photo's preview for the gallery `slug` and returns its asset
  // path. Byte-identical previews share one asset; the first bytes are kept
  // and later copies are dropped at once, so each asset is held only once.
  std::string add_asset(std::string bytes, std::string_view slug);

  // The same for bytes whose asset path (asset_path_for) and asset hash
  // (crypto::compute_cf_asset_hash) are already known. `bytes` and `hash`
  // are only taken when the path is new.
  void add_asset(const std::string& path, std::string&& hash, std::string&& bytes, std::string_view slug);

  // Appends "/_pages/" + slug + ".html".
  void add_page(std::string_view slug, const PageInput& page);

  void add_gallery_entry(GalleryEntry entry);

  // The galleries listed so far, in order.
  std::span<const GalleryEntry> entries() const { return galleries_; }

  // Appends the assets, checks the file limit and writes the Worker script.
  Result<SiteBundle> finish(const SiteText& site, std::string_view workspace_secret) &&;

 private:
  // Appends a file of the site with its asset hash.
  void add_file(std::string path, std::string bytes);

  std::vector<BundleFile> files_;
  std::vector<GalleryEntry> galleries_;
  AssetSlugs asset_slugs_;
  std::vector<BundleFile> assets_;  // in first-seen order; sorted by finish()
};

// The Worker template with its four data texts filled in one pass.
std::string render_worker_script(std::string_view site_json, std::string_view galleries_json,
                                 std::string_view assets_json, std::string_view secret_json);

}  // namespace tovani::bundle
