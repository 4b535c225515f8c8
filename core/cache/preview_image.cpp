#include "cache/preview_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "util/unique_fd.hpp"
#include "util/whole_file.hpp"

namespace tovani::cache {
namespace {

bool starts_with(std::span<const unsigned char> head, std::size_t at, std::string_view magic) {
  if (head.size() < at + magic.size()) return false;
  return std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

VipsPtr<VipsSource> make_source(const ImageInput& input) {
  if (input.fd >= 0) return VipsPtr<VipsSource>(vips_source_new_from_descriptor(input.fd));
  return VipsPtr<VipsSource>(vips_source_new_from_memory(input.bytes.data(), input.bytes.size()));
}

// Opens the image lazily: only the header is read until pixels are asked
// for. `jpeg_shrink` (1, 2, 4, 8) and `webp_scale` make the decoder itself
// produce a smaller picture, which is far cheaper than decoding in full.
Result<VipsPtr<VipsImage>> open_image(const ImageInput& input, ImageFormat format, int jpeg_shrink,
                                      double webp_scale) {
  VipsPtr<VipsSource> source = make_source(input);
  if (!source) return fail(vips_failure("cannot read image"));
  VipsImage* out = nullptr;
  int status = -1;
  // Loaders never turn the picture by its own EXIF orientation unless asked;
  // the photo record's orientation is applied later instead.
  switch (format) {
    case ImageFormat::Jpeg:
      status = vips_jpegload_source(source.get(), &out, "shrink", jpeg_shrink, "access", VIPS_ACCESS_SEQUENTIAL,
                                    "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::Webp:
      status = vips_webpload_source(source.get(), &out, "scale", webp_scale, "access", VIPS_ACCESS_SEQUENTIAL,
                                    "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::Png:
      status = vips_pngload_source(source.get(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                   VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::Unknown:
      return fail(CoreError::Image{"unsupported image format"});
  }
  if (status != 0) return fail(vips_failure("cannot decode image"));
  return VipsPtr<VipsImage>(out);
}

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// The size that fits within bound x bound with the aspect kept; the longer
// side becomes exactly `bound`, the shorter is rounded and at least 1.
// Images that already fit are never enlarged.
Size fitted_size(Size size, std::uint32_t bound) {
  const std::uint32_t longer = std::max(size.width, size.height);
  if (longer <= bound) return size;
  const auto shorter_scaled = [&](std::uint32_t side) {
    const double scaled = std::round(static_cast<double>(side) * bound / longer);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
  };
  if (size.width >= size.height) return {bound, shorter_scaled(size.height)};
  return {shorter_scaled(size.width), bound};
}

// The largest DCT scaling whose output still has a side of at least
// `target_longer`, so the final resize only ever reduces.
int jpeg_shrink_for(std::uint32_t longer, std::uint32_t target_longer) {
  if (longer <= target_longer) return 1;
  for (int shrink : {8, 4, 2}) {
    const auto shrunk = (longer + static_cast<std::uint32_t>(shrink) - 1) / static_cast<std::uint32_t>(shrink);
    if (shrunk >= target_longer) return shrink;
  }
  return 1;
}

Size size_of(VipsImage* image) {
  return {static_cast<std::uint32_t>(vips_image_get_width(image)),
          static_cast<std::uint32_t>(vips_image_get_height(image))};
}

// 8-bit sRGB with three bands: alpha is dropped (not composited), grey,
// 16-bit and CMYK pictures are converted.
Result<VipsPtr<VipsImage>> to_rgb8(VipsPtr<VipsImage> image) {
  if (vips_image_hasalpha(image.get())) {
    VipsImage* out = nullptr;
    if (vips_extract_band(image.get(), &out, 0, "n", vips_image_get_bands(image.get()) - 1, nullptr) != 0)
      return fail(vips_failure("cannot drop alpha"));
    image.reset(out);
  }
  if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
      vips_image_get_bands(image.get()) != 3) {
    VipsImage* out = nullptr;
    if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
      return fail(vips_failure("cannot convert to RGB"));
    image.reset(out);
  }
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    VipsImage* out = nullptr;
    if (vips_cast_uchar(image.get(), &out, nullptr) != 0) return fail(vips_failure("cannot convert to 8 bits"));
    image.reset(out);
  }
  return image;
}

Result<VipsPtr<VipsImage>> resize_to(VipsPtr<VipsImage> image, Size target) {
  const Size current = size_of(image.get());
  if (current.width == target.width && current.height == target.height) return image;
  const double hscale = static_cast<double>(target.width) / current.width;
  const double vscale = static_cast<double>(target.height) / current.height;
  VipsImage* out = nullptr;
  if (vips_resize(image.get(), &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0)
    return fail(vips_failure("cannot scale image"));
  VipsPtr<VipsImage> resized(out);
  const Size got = size_of(resized.get());
  if (got.width == target.width && got.height == target.height) return resized;
  // Scale factors that are not exact in binary can leave a side one pixel
  // off; trim or pad by repeating the edge so the size is the one promised.
  out = nullptr;
  if (vips_embed(resized.get(), &out, 0, 0, static_cast<int>(target.width), static_cast<int>(target.height),
                 "extend", VIPS_EXTEND_COPY, nullptr) != 0)
    return fail(vips_failure("cannot scale image"));
  return VipsPtr<VipsImage>(out);
}

}  // namespace

ImageFormat sniff_image_format(std::span<const unsigned char> head) {
  if (starts_with(head, 0, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with(head, 0, "\x89PNG\r\n\x1A\n")) return ImageFormat::Png;
  if (starts_with(head, 0, "RIFF") && starts_with(head, 8, "WEBP")) return ImageFormat::Webp;
  return ImageFormat::Unknown;
}

ImageFormat image_format_for_extension(std::string_view lower_extension) {
  if (lower_extension == "jpg" || lower_extension == "jpeg") return ImageFormat::Jpeg;
  if (lower_extension == "png") return ImageFormat::Png;
  if (lower_extension == "webp") return ImageFormat::Webp;
  return ImageFormat::Unknown;
}

Result<VipsPtr<VipsImage>> decode_preview(const ImageInput& input, ImageFormat format, std::uint32_t bound,
                                          std::uint8_t orientation) {
  if (auto started = ensure_vips(); !started) return fail(started.error());
  // libvips cannot map an empty file (it aborts the process), and nothing
  // that short is a picture anyway.
  if (input.fd >= 0) {
    struct stat info {};
    if (::fstat(input.fd, &info) != 0) return fail(CoreError::io_from_errno());
    if (info.st_size == 0) return fail(CoreError::Image{"cannot decode image: the file is empty"});
  } else if (input.bytes.empty()) {
    return fail(CoreError::Image{"cannot decode image: no picture data"});
  }

  Size full{};
  {
    auto header = open_image(input, format, 1, 1.0);
    if (!header) return fail(header.error());
    full = size_of(header->get());
  }
  const std::uint64_t pixels = std::uint64_t{full.width} * full.height;
  if (pixels > kMaxSourcePixels) {
    return fail(CoreError::Image{"image too large: " + std::to_string(full.width) + "x" +
                                 std::to_string(full.height) + " exceeds the limit of " +
                                 std::to_string(kMaxSourcePixels / 1'000'000) + " megapixels"});
  }

  const Size target = fitted_size(full, bound);
  const std::uint32_t target_longer = std::max(target.width, target.height);
  const std::uint32_t longer = std::max(full.width, full.height);
  const int jpeg_shrink = format == ImageFormat::Jpeg ? jpeg_shrink_for(longer, target_longer) : 1;
  const double webp_scale =
      format == ImageFormat::Webp && longer > target_longer ? static_cast<double>(target_longer) / longer : 1.0;

  auto image = open_image(input, format, jpeg_shrink, webp_scale);
  if (!image) return fail(image.error());
  auto rgb = to_rgb8(std::move(*image));
  if (!rgb) return fail(rgb.error());
  auto scaled = resize_to(std::move(*rgb), target);
  if (!scaled) return fail(scaled.error());
  auto upright = apply_exif_orientation(scaled->get(), orientation);
  if (!upright) return fail(upright.error());
  return std::move(*upright);
}

Result<VipsPtr<VipsImage>> apply_exif_orientation(VipsImage* image, std::uint8_t orientation) {
  if (orientation < 2 || orientation > 8) {
    g_object_ref(image);
    return VipsPtr<VipsImage>(image);
  }
  // Turning needs the pixels in any order while the decoder streams them top
  // to bottom; the scaled preview is small enough to hold in memory first.
  VipsPtr<VipsImage> current(vips_image_copy_memory(image));
  if (!current) return fail(vips_failure("cannot decode image"));

  const auto rotate = [&](VipsAngle angle) -> bool {
    VipsImage* out = nullptr;
    if (vips_rot(current.get(), &out, angle, nullptr) != 0) return false;
    current.reset(out);
    return true;
  };
  const auto flip = [&](VipsDirection direction) -> bool {
    VipsImage* out = nullptr;
    if (vips_flip(current.get(), &out, direction, nullptr) != 0) return false;
    current.reset(out);
    return true;
  };

  bool ok = true;
  switch (orientation) {
    case 2: ok = flip(VIPS_DIRECTION_HORIZONTAL); break;
    case 3: ok = rotate(VIPS_ANGLE_D180); break;
    case 4: ok = flip(VIPS_DIRECTION_VERTICAL); break;
    case 5: ok = rotate(VIPS_ANGLE_D90) && flip(VIPS_DIRECTION_HORIZONTAL); break;
    case 6: ok = rotate(VIPS_ANGLE_D90); break;
    case 7: ok = rotate(VIPS_ANGLE_D270) && flip(VIPS_DIRECTION_HORIZONTAL); break;
    case 8: ok = rotate(VIPS_ANGLE_D270); break;
    default: break;
  }
  if (!ok) return fail(vips_failure("cannot turn image"));
  return current;
}

Result<void> write_preview_jpeg(VipsImage* image, const std::filesystem::path& temp_path, int quality) {
  // Exclusive and not through a link: the fallback cache folder may sit in a
  // shared temporary directory where someone else could plant a name.
  UniqueFd fd(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.is_open()) return fail(CoreError::io_from_errno());
  const auto discard = [&](CoreError error) {
    fd.reset();
    ::unlink(temp_path.c_str());
    return fail(std::move(error));
  };

  void* buffer = nullptr;
  std::size_t length = 0;
  // Metadata is stripped: the pixels are already upright, and a copied EXIF
  // orientation would make viewers turn them a second time.
  if (vips_jpegsave_buffer(image, &buffer, &length, "Q", quality, "strip", TRUE, nullptr) != 0) {
    return discard(vips_failure("cannot encode preview"));
  }
  const bool written = write_all(fd.get(), std::string_view(static_cast<const char*>(buffer), length));
  const int write_errno = errno;
  g_free(buffer);
  if (!written) return discard(CoreError::io(std::error_code(write_errno, std::system_category())));
  if (::fsync(fd.get()) != 0) return discard(CoreError::io_from_errno());
  if (!fd.close()) {
    const CoreError error = CoreError::io_from_errno();
    ::unlink(temp_path.c_str());
    return fail(error);
  }
  return {};
}

}  // namespace tovani::cache
