#include "bundle/site_builder.hpp"

#include <algorithm>
#include <vector>

#include "bundle/gallery_plan.hpp"
#include "bundle/preview_pool.hpp"
#include "bundle/site_assembler.hpp"

namespace tovani::bundle {
namespace {

// One photo of a planned gallery and the pool's slot of its preview.
struct PlannedPhoto {
  PhotoView photo;
  std::size_t preview = 0;
};

struct PlannedStep {
  PlannedGallery gallery;
  std::vector<PlannedPhoto> photos;
};

// The error a failed preview ends the build with: the cache's or the
// read's, except that a photo the cache cannot make a preview of is named.
CoreError preview_failure(const PhotoView& photo, CoreError error) {
  if (error.is<CoreError::UnsupportedPreviewSource>()) {
    return CoreError::Bundle{"照片「" + std::string(photo.name) + "」未找到内嵌预览，无法发布"};
  }
  return error;
}

// One photo's page entry, its preview added to the site. `held` is the read
// that holds the preview's bytes: `read` itself, or the first read of the
// same asset.
PagePhoto publish_photo(const PhotoView& photo, const ReadPreview& read, ReadPreview& held, std::string_view slug,
                        SiteAssembler& site) {
  PagePhoto entry;
  entry.width = std::max<std::uint32_t>(1, read.size ? read.size->width : photo.width);
  entry.height = std::max<std::uint32_t>(1, read.size ? read.size->height : photo.height);
  entry.taken_at = photo.taken_at;
  entry.camera = photo.camera;
  entry.exif = photo.exif;
  entry.src = read.asset_path;
  // The bytes and hash move into the site: each distinct preview is held
  // once, and the site takes them only the first time.
  site.add_asset(read.asset_path, std::move(held.asset_hash), std::move(held.bytes), slug);
  return entry;
}

}  // namespace

Result<SiteBundle> build_site_bundle_with(const model::WorkspaceState& workspace, std::uint64_t now,
                                          const FindPhoto& find_photo, const LargePreview& large_preview) {
  // First the plan, in workspace order: the galleries and their photos.
  // Their previews are made (or found in the cache) and read by the pool's
  // threads meanwhile.
  PreviewPool pool(large_preview);
  std::vector<PlannedStep> steps;
  std::vector<GalleryEntry> listed;
  std::optional<CoreError> plan_error;  // met after every step planned before it
  bool stopped = false;
  for (std::size_t index = 0; index < workspace.galleries.size() && !stopped; ++index) {
    auto plan = plan_gallery(workspace, index, now, listed);
    if (!plan) {
      plan_error = plan.error();
      break;
    }
    if (!*plan) continue;
    PlannedStep& step = steps.emplace_back(PlannedStep{std::move(**plan), {}});
    listed.push_back(step.gallery.entry);
    if (step.gallery.expired) continue;
    for (const std::string& id : step.gallery.gallery->items) {
      // A failed preview ends the build where it happened: nothing after it
      // needs a preview any more.
      if (pool.failed()) {
        stopped = true;
        break;
      }
      const auto photo = find_photo(id);
      if (!photo || !photo->source) continue;
      step.photos.push_back(PlannedPhoto{*photo, pool.add(*photo->source, photo->orientation)});
    }
  }
  std::vector<Result<ReadPreview>> reads = pool.finish();

  // Then the site, in the same order, so the first failure met is the one
  // a build on one thread would meet.
  SiteAssembler site;
  const SiteText profile =
      site_text(workspace.site_profile.name, workspace.site_profile.bio, workspace.site_profile.link);
  for (PlannedStep& step : steps) {
    if (!step.gallery.expired) {
      std::vector<PagePhoto> photos;
      for (PlannedPhoto& planned : step.photos) {
        Result<ReadPreview>& read = reads[planned.preview];
        if (!read) return fail(preview_failure(planned.photo, read.error()));
        ReadPreview& held = read->bytes_held_by ? *reads[*read->bytes_held_by] : *read;
        photos.push_back(publish_photo(planned.photo, *read, held, step.gallery.entry.slug, site));
      }
      site.add_page(step.gallery.entry.slug,
                    PageInput{step.gallery.entry.title, step.gallery.entry.description, profile, photos});
    }
    site.add_gallery_entry(std::move(step.gallery.entry));
  }
  if (plan_error) return fail(*plan_error);
  return std::move(site).finish(profile, workspace.signing_secret);
}

}  // namespace tovani::bundle
