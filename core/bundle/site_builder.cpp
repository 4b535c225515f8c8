#include "bundle/site_builder.hpp"

#include <algorithm>
#include <vector>

#include "bundle/gallery_plan.hpp"
#include "bundle/site_assembler.hpp"
#include "scanner/image_size.hpp"
#include "util/whole_file.hpp"

namespace tovani::bundle {
namespace {

// Adds one photo's preview to the site and returns its page entry, or the
// error that ends the build.
Result<PagePhoto> publish_photo(const PhotoView& photo, std::string_view slug, SiteAssembler& site,
                                const LargePreview& large_preview) {
  auto preview = large_preview(*photo.source, photo.orientation);
  if (!preview) {
    if (preview.error().is<CoreError::UnsupportedPreviewSource>()) {
      return fail(CoreError::Bundle{"照片「" + std::string(photo.name) + "」未找到内嵌预览，无法发布"});
    }
    return fail(preview.error());
  }
  auto bytes = read_whole_file(*preview);
  if (!bytes) return fail(CoreError::io(bytes.error()));

  PagePhoto entry;
  const auto size = scanner::read_image_size(
      std::span(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()));
  entry.width = std::max<std::uint32_t>(1, size ? size->width : photo.width);
  entry.height = std::max<std::uint32_t>(1, size ? size->height : photo.height);
  entry.taken_at = photo.taken_at;
  entry.camera = photo.camera;
  entry.exif = photo.exif;
  // The bytes move into the site: each distinct preview is held once.
  entry.src = site.add_asset(std::move(*bytes), slug);
  return entry;
}

}  // namespace

Result<SiteBundle> build_site_bundle_with(const model::WorkspaceState& workspace, std::uint64_t now,
                                          const FindPhoto& find_photo, const LargePreview& large_preview) {
  SiteAssembler site;
  const SiteText profile =
      site_text(workspace.site_profile.name, workspace.site_profile.bio, workspace.site_profile.link);

  for (std::size_t index = 0; index < workspace.galleries.size(); ++index) {
    auto plan = plan_gallery(workspace, index, now, site.entries());
    if (!plan) return fail(plan.error());
    if (!*plan) continue;
    PlannedGallery& gallery = **plan;
    if (!gallery.expired) {
      std::vector<PagePhoto> photos;
      for (const std::string& id : gallery.gallery->items) {
        const auto photo = find_photo(id);
        if (!photo || !photo->source) continue;
        auto entry = publish_photo(*photo, gallery.entry.slug, site, large_preview);
        if (!entry) return fail(entry.error());
        photos.push_back(std::move(*entry));
      }
      site.add_page(gallery.entry.slug, PageInput{gallery.entry.title, gallery.entry.description, profile, photos});
    }
    site.add_gallery_entry(std::move(gallery.entry));
  }
  return std::move(site).finish(profile, workspace.signing_secret);
}

}  // namespace tovani::bundle
