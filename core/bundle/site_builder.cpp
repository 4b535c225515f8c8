#include "bundle/site_builder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "bundle/gallery_plan.hpp"
#include "bundle/site_assembler.hpp"
#include "scanner/image_size.hpp"

namespace tovani::bundle {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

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
  if (!bytes) return fail(bytes.error());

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

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(CoreError::io_from_errno());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(CoreError::io_from_errno());
  // Read straight into a result sized by the file: no zero-filling first and
  // no spare capacity after. A file that grew meanwhile is still read whole.
  std::string bytes;
  int read_error = 0;
  const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  bytes.resize_and_overwrite(size, [&](char* data, std::size_t room) {
    std::size_t used = 0;
    while (used < room) {
      const ssize_t n = ::read(fd.get(), data + used, room - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read_error = errno;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    return used;
  });
  if (read_error == 0 && bytes.size() == size) {
    char tail[4096];
    while (true) {
      const ssize_t n = ::read(fd.get(), tail, sizeof tail);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read_error = errno;
      if (n <= 0) break;
      bytes.append(tail, static_cast<std::size_t>(n));
    }
  }
  if (read_error != 0) return fail(CoreError::io(std::error_code(read_error, std::system_category())));
  return bytes;
}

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
