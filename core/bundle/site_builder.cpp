#include "bundle/site_builder.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include "bundle/gallery_plan.hpp"
#include "bundle/preview_reader.hpp"
#include "bundle/site_assembler.hpp"

namespace tovani::bundle {
namespace {

// One photo of a planned gallery: where its preview is being read, or why
// the cache could not give one.
struct PlannedPhoto {
  PhotoView photo;
  std::variant<std::size_t, CoreError> preview;
};

struct PlannedStep {
  PlannedGallery gallery;
  std::vector<PlannedPhoto> photos;
};

// The error a failed preview ends the build with.
CoreError preview_failure(const PhotoView& photo, CoreError error) {
  if (error.is<CoreError::UnsupportedPreviewSource>()) {
    return CoreError::Bundle{"照片「" + std::string(photo.name) + "」未找到内嵌预览，无法发布"};
  }
  return error;
}

// One photo's page entry, its preview added to the site.
PagePhoto publish_photo(const PhotoView& photo, ReadPreview& read, std::string_view slug, SiteAssembler& site) {
  PagePhoto entry;
  entry.width = std::max<std::uint32_t>(1, read.size ? read.size->width : photo.width);
  entry.height = std::max<std::uint32_t>(1, read.size ? read.size->height : photo.height);
  entry.taken_at = photo.taken_at;
  entry.camera = photo.camera;
  entry.exif = photo.exif;
  entry.src = read.asset_path;
  // The bytes move into the site: each distinct preview is held once.
  site.add_asset(read.asset_path, std::move(read.bytes), slug);
  return entry;
}

}  // namespace

Result<SiteBundle> build_site_bundle_with(const model::WorkspaceState& workspace, std::uint64_t now,
                                          const FindPhoto& find_photo, const LargePreview& large_preview) {
  // First the plan, in workspace order: the galleries, and for each photo
  // the cache's answer, asked for on this thread one after the other. The
  // previews are read and hashed meanwhile by the reader's threads.
  PreviewReader reader;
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
      // A failed read ends the build where it happened: nothing after it
      // needs a preview any more.
      if (reader.failed()) {
        stopped = true;
        break;
      }
      const auto photo = find_photo(id);
      if (!photo || !photo->source) continue;
      auto preview = large_preview(*photo->source, photo->orientation);
      if (!preview) {
        step.photos.push_back(PlannedPhoto{*photo, preview.error()});
        stopped = true;
        break;
      }
      step.photos.push_back(PlannedPhoto{*photo, reader.read(*preview)});
    }
  }
  std::vector<Result<ReadPreview>> reads = reader.finish();

  // Then the site, in the same order, so the first failure met is the one
  // a build on one thread would meet.
  SiteAssembler site;
  const SiteText profile =
      site_text(workspace.site_profile.name, workspace.site_profile.bio, workspace.site_profile.link);
  for (PlannedStep& step : steps) {
    if (!step.gallery.expired) {
      std::vector<PagePhoto> photos;
      for (PlannedPhoto& planned : step.photos) {
        if (const auto* error = std::get_if<CoreError>(&planned.preview)) {
          return fail(preview_failure(planned.photo, *error));
        }
        Result<ReadPreview>& read = reads[std::get<std::size_t>(planned.preview)];
        if (!read) return fail(read.error());
        photos.push_back(publish_photo(planned.photo, *read, step.gallery.entry.slug, site));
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
