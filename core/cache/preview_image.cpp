#include "cache/preview_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "cache/reading_source.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_file.hpp"

namespace tovani::cache {
namespace {

bool starts_with(std::span<const unsigned char> head, std::size_t at, std::string_view magic) {
  if (head.size() < at + magic.size()) return false;
  return std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// How the decoder is asked to reduce the picture while decoding it:
// `jpeg_shrink` (1, 2, 4, 8) and `webp_scale` are far cheaper than decoding
// in full and scaling afterwards.
struct Reduction {
  int jpeg_shrink = 1;
  double webp_scale = 1.0;
};

// Opens the image lazily: only the header is read until pixels are asked
// for. Loaders never turn the picture by its own EXIF orientation unless
// asked; the photo record's orientation is applied later instead.
Result<VipsPtr<VipsImage>> open_image(const ReadingSource& source, ImageFormat format, Reduction reduction) {
  if (source.get() == nullptr) return fail(vips_failure("cannot read image"));
  VipsImage* out = nullptr;
  int status = -1;
  switch (format) {
    case ImageFormat::Jpeg:
      status = vips_jpegload_source(source.get(), &out, "shrink", reduction.jpeg_shrink, "access",
                                    VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::Webp:
      status = vips_webpload_source(source.get(), &out, "scale", reduction.webp_scale, "access",
                                    VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::Png:
      status = vips_pngload_source(source.get(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                   VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case ImageFormat::Unknown:
      return fail(CoreError::Image{"unsupported image format"});
  }
  if (status != 0) {
    constexpr std::array<std::string_view, 3> kNames{"JPEG", "PNG", "WebP"};
    return fail(vips_failure("cannot decode image",
                             "not a valid " + std::string(kNames[static_cast<std::size_t>(format)]) + " file"));
  }
  return VipsPtr<VipsImage>(out);
}

PixelSize size_of(VipsImage* image) {
  return {static_cast<std::uint32_t>(vips_image_get_width(image)),
          static_cast<std::uint32_t>(vips_image_get_height(image))};
}

// The decoder's reduction for a picture of `full` pixels whose preview is
// `target`; other formats decode at full size.
Reduction reduction_for(ImageFormat format, PixelSize full, PixelSize target) {
  Reduction reduction;
  if (format == ImageFormat::Jpeg) reduction.jpeg_shrink = jpeg_shrink_for(full, target);
  if (format == ImageFormat::Webp && !(full == target)) {
    // libvips rounds each scaled side to the nearest pixel; a scale that
    // reaches the target on both sides keeps a sliver at least 1 pixel high.
    reduction.webp_scale = std::min(1.0, std::max(static_cast<double>(target.width) / full.width,
                                                  static_cast<double>(target.height) / full.height));
  }
  return reduction;
}

// The picture the decoder will hold: decoded pixels x bands x sample size.
// A WebP is also held whole in its encoded form while it is decoded.
std::uint64_t decoded_bytes(VipsImage* header, ImageFormat format, Reduction reduction,
                            std::uint64_t encoded_size) {
  const PixelSize full = size_of(header);
  std::uint64_t width = full.width;
  std::uint64_t height = full.height;
  if (reduction.jpeg_shrink > 1) {
    width /= static_cast<std::uint64_t>(reduction.jpeg_shrink);
    height /= static_cast<std::uint64_t>(reduction.jpeg_shrink);
  }
  if (reduction.webp_scale < 1.0) {
    width = static_cast<std::uint64_t>(std::llround(static_cast<double>(width) * reduction.webp_scale));
    height = static_cast<std::uint64_t>(std::llround(static_cast<double>(height) * reduction.webp_scale));
  }
  const auto pixel = static_cast<std::uint64_t>(vips_image_get_bands(header)) *
                     vips_format_sizeof(vips_image_get_format(header));
  // Both sides are below 2^31 and a pixel is at most a few dozen bytes, so
  // this cannot overflow 64 bits.
  std::uint64_t bytes = width * height * pixel;
  if (format == ImageFormat::Webp) bytes += encoded_size;
  return bytes;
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

Result<VipsPtr<VipsImage>> resize_to(VipsPtr<VipsImage> image, PixelSize target) {
  const PixelSize current = size_of(image.get());
  if (current == target) return image;
  const double hscale = static_cast<double>(target.width) / current.width;
  const double vscale = static_cast<double>(target.height) / current.height;
  VipsImage* out = nullptr;
  if (vips_resize(image.get(), &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0)
    return fail(vips_failure("cannot scale image"));
  VipsPtr<VipsImage> resized(out);
  if (size_of(resized.get()) == target) return resized;
  // Scale factors that are not exact in binary can leave a side one pixel
  // off; trim or pad by repeating the edge so the size is the one promised.
  out = nullptr;
  if (vips_embed(resized.get(), &out, 0, 0, static_cast<int>(target.width), static_cast<int>(target.height),
                 "extend", VIPS_EXTEND_COPY, nullptr) != 0)
    return fail(vips_failure("cannot scale image"));
  return VipsPtr<VipsImage>(out);
}

// The error of a failed decode: a failed read of the input is an I/O error
// with its own text, anything else the decoder's complaint.
CoreError decode_failure(const ReadingSource& source) {
  if (const std::error_code read = source.read_error()) {
    vips_error_clear();
    return CoreError::io(read, "cannot read image: " + read.message());
  }
  return vips_failure("cannot decode image");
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

PixelSize fitted_size(PixelSize size, std::uint32_t bound) {
  const std::uint32_t longer = std::max(size.width, size.height);
  if (longer <= bound) return size;
  const auto shorter_scaled = [&](std::uint32_t side) {
    const double scaled = std::round(static_cast<double>(side) * bound / longer);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
  };
  if (size.width >= size.height) return {bound, shorter_scaled(size.height)};
  return {shorter_scaled(size.width), bound};
}

int jpeg_shrink_for(PixelSize size, PixelSize target) {
  for (const std::uint32_t shrink : {8U, 4U, 2U}) {
    if (size.width / shrink >= target.width && size.height / shrink >= target.height) {
      return static_cast<int>(shrink);
    }
  }
  return 1;
}

Result<VipsPtr<VipsImage>> decode_preview(const raw::ByteSource& input, ImageFormat format, std::uint32_t bound,
                                          std::uint8_t orientation, DecodeBudget& budget) {
  if (auto started = ensure_vips(); !started) return fail(started.error());
  if (input.size() == 0) return fail(CoreError::Image{"cannot decode image: the file is empty"});

  // The header first: it tells the size, and so how far the decoder can
  // reduce while decoding and how much memory that takes.
  PixelSize full;
  Reduction reduction;
  std::uint64_t bytes = 0;
  {
    const ReadingSource source(input);
    auto header = open_image(source, format, Reduction{});
    if (!header) return fail(source.read_error() ? decode_failure(source) : header.error());
    full = size_of(header->get());
    reduction = reduction_for(format, full, fitted_size(full, bound));
    bytes = decoded_bytes(header->get(), format, reduction, input.size());
  }
  const PixelSize target = fitted_size(full, bound);
  auto reservation = budget.reserve(bytes);
  if (!reservation) {
    return fail(CoreError::Image{"image too large: " + std::to_string(full.width) + "x" +
                                 std::to_string(full.height) + ", " + reservation.error().display()});
  }

  const ReadingSource source(input);
  auto image = open_image(source, format, reduction);
  if (!image) return fail(source.read_error() ? decode_failure(source) : image.error());
  auto rgb = to_rgb8(std::move(*image));
  if (!rgb) return fail(rgb.error());
  auto scaled = resize_to(std::move(*rgb), target);
  if (!scaled) return fail(scaled.error());
  // Decoding happens here, into the small scaled picture: a damaged or
  // shortened file fails as a decode (or read) error, before any encoding,
  // and the decoder's memory is given back before the encoder runs.
  VipsPtr<VipsImage> decoded(vips_image_copy_memory(scaled->get()));
  if (!decoded) return fail(decode_failure(source));
  auto upright = apply_exif_orientation(decoded.get(), orientation);
  if (!upright) return fail(upright.error());
  return std::move(*upright);
}

Result<VipsPtr<VipsImage>> apply_exif_orientation(VipsImage* image, std::uint8_t orientation) {
  if (orientation < 2 || orientation > 8) {
    g_object_ref(image);
    return VipsPtr<VipsImage>(image);
  }
  // Turning needs the pixels in any order while a decoder streams them top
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

Result<WrittenFile> write_preview_jpeg(VipsImage* image, const std::filesystem::path& temp_path, int quality) {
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
  // The file's own time and size, as a listing of the folder would find them.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return discard(CoreError::io_from_errno());
  if (!fd.close()) {
    const CoreError error = CoreError::io_from_errno();
    ::unlink(temp_path.c_str());
    return fail(error);
  }
  return WrittenFile{static_cast<std::uint64_t>(info.st_size), nanoseconds_since_epoch(info.st_mtim)};
}

}  // namespace tovani::cache
