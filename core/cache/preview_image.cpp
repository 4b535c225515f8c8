#include "cache/preview_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "cache/picture_chunks.hpp"
#include "cache/reading_source.hpp"
#include "raw/jpeg_markers.hpp"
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
      // A JPEG cut short (a failing card, an aborted copy) decodes as far as
      // it goes, the rest grey, so the damage can be seen; one without any
      // picture data is refused before this (check_jpeg_scans).
      status = vips_jpegload_source(source.get(), &out, "shrink", reduction.jpeg_shrink, "access",
                                    VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_NONE, nullptr);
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

// While a picture streams from its decoder through the scaling, libvips
// keeps rows of the decoded width in flight, already made 8-bit RGB: each
// of its worker threads works on a strip of output rows, and each output
// row needs as many decoded rows as the scaling reduces them, and the
// decoder runs a strip ahead of them. Measured with libvips 8.14
// (bench_decode_memory), a strip and its margins stay under this many
// output rows per thread, and one strip more.
constexpr std::uint64_t kRowsInFlightPerThread = 96;
// The decoder's and libvips' own working memory besides the pictures:
// tables, buffers, the input read ahead.
constexpr std::uint64_t kDecoderWorkingBytes = 32ULL << 20;

// What libwebp and libvips hold of a WebP besides the scaled frame: a
// lossless picture is decoded whole at full size (4 bytes a pixel), an
// alpha plane beside lossy data too (a byte a pixel); an animation is
// composed on a canvas of its full size, which it keeps twice (the frame
// being made and the one shown), its frame decoded at full size.
// The sides are at most 2^24, so none of this overflows 64 bits.
std::uint64_t webp_decoder_bytes(const WebpLayout& webp) {
  const std::uint64_t canvas = webp.canvas_width * webp.canvas_height;
  const std::uint64_t picture = webp.animated ? webp.frame_width * webp.frame_height : canvas;
  std::uint64_t bytes = 0;
  if (webp.animated) bytes += 2 * canvas * 4 + picture * 4;
  if (webp.lossless) bytes += picture * 4;
  if (webp.alpha_plane) bytes += picture;
  return bytes;
}

// What the decode holds at its peak: the rows in flight, the preview (held
// whole in memory as 8-bit RGB) and the decoder's working memory. Besides
// that, some decoders hold a whole frame: an interlaced PNG its decoded
// picture, a WebP its decoded picture and its file, a progressive or
// multi-scan JPEG its coefficients (which no shrink-on-load reduces), and a
// JPEG its metadata segments.
std::uint64_t decoded_bytes(VipsImage* header, ImageFormat format, Reduction reduction, PixelSize target,
                            std::uint64_t encoded_size, const std::optional<raw::JpegLayout>& jpeg,
                            const std::optional<WebpLayout>& webp) {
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
  const auto strips = static_cast<std::uint64_t>(std::max(1, vips_concurrency_get())) + 1;
  const std::uint64_t target_height = std::max<std::uint64_t>(target.height, 1);
  // Output rows in flight times decoded rows per output row, rounded up.
  const std::uint64_t in_flight = (kRowsInFlightPerThread * strips * height + target_height - 1) / target_height;
  // Both sides are below 2^31 and a pixel is at most a few dozen bytes, so
  // none of this can overflow 64 bits.
  const std::uint64_t frame = width * height * pixel;
  const std::uint64_t preview = std::uint64_t{target.width} * target.height * 3;
  std::uint64_t bytes = std::min(height, in_flight) * width * 3 + preview + kDecoderWorkingBytes;
  switch (format) {
    case ImageFormat::Jpeg:
      if (jpeg && jpeg->buffers_whole_frame()) bytes += jpeg->coefficient_bytes();
      // libjpeg keeps the metadata segments it is asked to save, and libvips
      // copies the EXIF, XMP and ICC profile out of them.
      if (jpeg) bytes += 2 * jpeg->metadata_segment_bytes;
      break;
    case ImageFormat::Png: {
      int interlaced = 0;
      if (vips_image_get_typeof(header, "interlaced") != 0 &&
          vips_image_get_int(header, "interlaced", &interlaced) == 0 && interlaced != 0) {
        bytes += frame;
      }
      break;
    }
    case ImageFormat::Webp:
      bytes += frame + encoded_size;
      if (webp) bytes += webp_decoder_bytes(*webp);
      break;
    case ImageFormat::Unknown:
      break;
  }
  return bytes;
}

// A JPEG's frame and scans, walked before the decoder is started: a file
// with more scans than any encoder writes is refused (each scan is a pass
// over the whole coefficient buffer), and one whose first scan holds no
// data has no picture to show. A read that fails on the way is a read error.
Result<raw::JpegLayout> check_jpeg_scans(const raw::ByteSource& input) {
  const raw::WatchedSource watched(input);
  auto layout = raw::read_jpeg_layout(watched, kMaxJpegScans);
  if (const std::error_code error = watched.first_error()) {
    return fail(CoreError::io(error, "cannot read image: " + error.message()));
  }
  if (!layout || layout->scans == 0 || layout->first_scan_bytes == 0) {
    return fail(CoreError::Image{"cannot decode image: no picture data in the file"});
  }
  if (layout->scans > kMaxJpegScans) {
    return fail(CoreError::Image{"cannot decode image: more than " + std::to_string(kMaxJpegScans) + " scans"});
  }
  return std::move(*layout);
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

// The picture opened, made 8-bit RGB and scaled to `target`: a pipeline
// that decodes nothing until its pixels are asked for.
Result<VipsPtr<VipsImage>> scaling_pipeline(const ReadingSource& source, ImageFormat format, Reduction reduction,
                                            PixelSize target) {
  auto image = open_image(source, format, reduction);
  if (!image) return fail(source.read_error() ? decode_failure(source) : image.error());
  auto rgb = to_rgb8(std::move(*image));
  if (!rgb) return fail(rgb.error());
  return resize_to(std::move(*rgb), target);
}

// The decode's place in `budget`; a picture that would not fit even alone
// is refused, naming its size.
Result<DecodeReservation> reserve_for(const DecodePlan& plan, DecodeBudget& budget) {
  auto reservation = budget.reserve(plan.held_bytes);
  if (!reservation) {
    return fail(CoreError::Image{"image too large: " + std::to_string(plan.full.width) + "x" +
                                 std::to_string(plan.full.height) + ", " + reservation.error().display()});
  }
  return reservation;
}

// Encodes `image` as JPEG into memory, pulling its pixels through.
Result<std::string> encode_jpeg(VipsImage* image, int quality) {
  void* buffer = nullptr;
  std::size_t length = 0;
  // Metadata is stripped: the pixels are already upright, and a copied EXIF
  // orientation would make viewers turn them a second time.
  if (vips_jpegsave_buffer(image, &buffer, &length, "Q", quality, "strip", TRUE, nullptr) != 0) {
    return fail(vips_failure("cannot encode preview"));
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

// What the decoder reads of a file: of a PNG or WebP only the chunks that
// make the picture, of a JPEG the file itself (its metadata segments are
// skipped by the decoder without being expanded).
struct DecoderInput {
  const raw::ByteSource* file = nullptr;
  std::optional<PictureChunks> chunks;
  const raw::ByteSource& bytes() const { return chunks ? chunks->bytes : *file; }
};

Result<DecoderInput> decoder_input(const raw::ByteSource& file, ImageFormat format) {
  DecoderInput input{&file, std::nullopt};
  if (format == ImageFormat::Png || format == ImageFormat::Webp) {
    auto chunks = format == ImageFormat::Png ? png_picture_chunks(file) : webp_picture_chunks(file);
    if (!chunks) return fail(chunks.error());
    input.chunks = std::move(*chunks);
  }
  return input;
}

Result<DecodePlan> plan_for(const DecoderInput& picture, ImageFormat format, std::uint32_t bound) {
  if (auto started = ensure_vips(); !started) return fail(started.error());
  if (picture.file->size() == 0) return fail(CoreError::Image{"cannot decode image: the file is empty"});

  std::optional<raw::JpegLayout> jpeg;
  if (format == ImageFormat::Jpeg) {
    auto checked = check_jpeg_scans(*picture.file);
    if (!checked) return fail(checked.error());
    jpeg = std::move(*checked);
  }

  // The header tells the size, and so how far the decoder can reduce while
  // decoding and how much memory that takes.
  const raw::ByteSource& bytes = picture.bytes();
  const ReadingSource source(bytes);
  auto header = open_image(source, format, Reduction{});
  if (!header) return fail(source.read_error() ? decode_failure(source) : header.error());
  DecodePlan plan;
  plan.full = size_of(header->get());
  plan.target = fitted_size(plan.full, bound);
  const Reduction reduction = reduction_for(format, plan.full, plan.target);
  plan.jpeg_shrink = reduction.jpeg_shrink;
  plan.webp_scale = reduction.webp_scale;
  const std::optional<WebpLayout> no_layout;
  plan.held_bytes = decoded_bytes(header->get(), format, reduction, plan.target, bytes.size(), jpeg,
                                  picture.chunks ? picture.chunks->webp : no_layout);
  return plan;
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

Result<DecodePlan> plan_decode(const raw::ByteSource& input, ImageFormat format, std::uint32_t bound) {
  auto picture = decoder_input(input, format);
  if (!picture) return fail(picture.error());
  return plan_for(*picture, format, bound);
}

Result<VipsPtr<VipsImage>> decode_preview(const raw::ByteSource& input, ImageFormat format, std::uint32_t bound,
                                          std::uint8_t orientation, DecodeBudget& budget, DecodeReservation* held) {
  auto picture = decoder_input(input, format);
  if (!picture) return fail(picture.error());
  auto plan = plan_for(*picture, format, bound);
  if (!plan) return fail(plan.error());
  const PixelSize target = plan->target;
  const Reduction reduction{plan->jpeg_shrink, plan->webp_scale};
  auto reservation = reserve_for(*plan, budget);
  if (!reservation) return fail(reservation.error());

  const ReadingSource source(picture->bytes());
  auto scaled = scaling_pipeline(source, format, reduction, target);
  if (!scaled) return fail(scaled.error());
  // Decoding happens here, into the small scaled picture: a damaged or
  // shortened file fails as a decode (or read) error, before any encoding,
  // and the decoder's memory is given back before the encoder runs.
  VipsPtr<VipsImage> decoded(vips_image_copy_memory(scaled->get()));
  // A decoder told to go on past damage takes a failed read for the end of
  // the file: the read error is what counts.
  if (!decoded || source.read_error()) return fail(decode_failure(source));
  auto upright = apply_exif_orientation(decoded.get(), orientation);
  if (!upright) return fail(upright.error());
  if (held != nullptr) *held = std::move(*reservation);
  return std::move(*upright);
}

Result<std::string> encode_preview_jpeg(const raw::ByteSource& input, ImageFormat format, std::uint32_t bound,
                                        std::uint8_t orientation, int quality, DecodeBudget& budget) {
  if (orientation >= 2 && orientation <= 8) {
    // Turning needs the scaled picture whole in memory anyway.
    DecodeReservation place;
    auto upright = decode_preview(input, format, bound, orientation, budget, &place);
    if (!upright) return fail(upright.error());
    return encode_jpeg(upright->get(), quality);
  }
  auto picture = decoder_input(input, format);
  if (!picture) return fail(picture.error());
  auto plan = plan_for(*picture, format, bound);
  if (!plan) return fail(plan.error());
  auto reservation = reserve_for(*plan, budget);
  if (!reservation) return fail(reservation.error());
  const ReadingSource source(picture->bytes());
  auto scaled = scaling_pipeline(source, format, Reduction{plan->jpeg_shrink, plan->webp_scale}, plan->target);
  if (!scaled) return fail(scaled.error());
  // The encoder pulls rows from the decoder as it goes: the scaled picture
  // is never held whole (at 2048 pixels it is 8 MB, times a decode per
  // core). A failure here is the decoder's (the encoder only fails for want
  // of pixels), and a failed read counts over whatever the decoder made of
  // it, as in decode_preview.
  auto bytes = encode_jpeg(scaled->get(), quality);
  if (!bytes || source.read_error()) return fail(decode_failure(source));
  return bytes;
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
  auto encoded = encode_jpeg(image, quality);
  if (!encoded) return fail(encoded.error());
  return write_preview_file(*encoded, temp_path);
}

Result<WrittenFile> write_preview_file(std::string_view bytes, const std::filesystem::path& temp_path) {
  // Exclusive and not through a link: the fallback cache folder may sit in a
  // shared temporary directory where someone else could plant a name.
  UniqueFd fd(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.is_open()) return fail(CoreError::io_from_errno());
  const auto discard = [&](CoreError error) {
    fd.reset();
    ::unlink(temp_path.c_str());
    return fail(std::move(error));
  };

  const bool written = write_all(fd.get(), bytes);
  const int write_errno = errno;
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
