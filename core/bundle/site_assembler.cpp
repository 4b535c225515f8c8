/*
 * Gathers a site's files and assets and turns them into a bundle with its Worker script. The
 * constructor adds the two fixed files first. Pages are appended as files, while previews go to a
 * separate asset list keyed by path, each path recording the gallery slugs that use it. finish()
 * must come last: it checks the file count, appends the assets sorted by path after the other
 * files, and fills the Worker template from the collected entries, the asset slugs and the signing
 * secret.
 */
#include "bundle/site_assembler.hpp"

#include <algorithm>
#include <array>

#include "bundle/json_text.hpp"
#include "bundle/template_fill.hpp"
#include "bundle/templates.hpp"
#include "util/asset_hash.hpp"

namespace tovani::bundle {

// The path depends only on the bytes, so identical previews land on one path whatever their source
// file.
std::string asset_path_for(std::string_view bytes) { return "/assets/" + sha256_hex(bytes).substr(0, 16) + ".jpg"; }

SiteAssembler::SiteAssembler() {
  add_file("/style.css", std::string(templates::style_css()));
  add_file("/gallery.js", std::string(templates::gallery_js()));
}

void SiteAssembler::add_file(std::string path, std::string bytes) {
  std::string hash = crypto::compute_cf_asset_hash(bytes, path);
  files_.push_back(BundleFile{std::move(path), std::move(bytes), std::move(hash)});
}

std::string SiteAssembler::add_asset(std::string bytes, std::string_view slug) {
  std::string path = asset_path_for(bytes);
  add_asset(path, crypto::compute_cf_asset_hash(bytes, path), std::move(bytes), slug);
  return path;
}

void SiteAssembler::add_asset(const std::string& path, std::string&& hash, std::string&& bytes, std::string_view slug) {
  // A path seen before keeps its first bytes and hash; only its slug list grows, and each slug is
  // recorded once.
  auto [it, inserted] = asset_slugs_.try_emplace(path);
  if (inserted) assets_.push_back(BundleFile{path, std::move(bytes), std::move(hash)});
  auto& slugs = it->second;
  if (std::find(slugs.begin(), slugs.end(), slug) == slugs.end()) slugs.emplace_back(slug);
}

void SiteAssembler::add_page(std::string_view slug, const PageInput& page) {
  add_file("/_pages/" + std::string(slug) + ".html", render_gallery_page(page));
}

void SiteAssembler::add_gallery_entry(GalleryEntry entry) { galleries_.push_back(std::move(entry)); }

Result<SiteBundle> SiteAssembler::finish(const SiteText& site, std::string_view workspace_secret) && {
  const std::size_t count = files_.size() + assets_.size();
  // The count covers the two fixed files, every page and each distinct asset, and it is checked
  // before anything is moved.
  if (count > kMaxSiteFiles) {
    return fail(CoreError::Bundle{"当前待发布站点共 " + std::to_string(count) + " 个静态文件，超出 Cloudflare 免费版 " +
                                  std::to_string(kMaxSiteFiles) + " 上限，请先撤下较早画廊或精简照片"});
  }
  // Sorting by path makes the asset order independent of the order in which the galleries first
  // met them.
  std::sort(assets_.begin(), assets_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  files_.reserve(count);
  for (auto& asset : assets_) files_.push_back(std::move(asset));
  assets_.clear();

  SiteBundle bundle;
  bundle.worker_script = render_worker_script(site_json(site), galleries_json(galleries_), assets_json(asset_slugs_),
                                              json_string(signing_secret(workspace_secret, galleries_)));
  bundle.files = std::move(files_);
  return bundle;
}

std::string render_worker_script(std::string_view site_json, std::string_view galleries_json,
                                 std::string_view assets_json, std::string_view secret_json) {
  const std::array substitutions{
      Substitution{"__KVA_SITE_JSON__", site_json},
      Substitution{"__KVA_GALLERIES_JSON__", galleries_json},
      Substitution{"__KVA_ASSETS_JSON__", assets_json},
      Substitution{"__KVA_SECRET_JSON__", secret_json},
  };
  return fill_template(templates::worker_js(), substitutions);
}

}  // namespace tovani::bundle
