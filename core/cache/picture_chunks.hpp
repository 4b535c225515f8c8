#pragma once
// The chunks of a PNG or WebP file that make its picture, and nothing else,
// as the decoder is given them. Text (tEXt, zTXt, iTXt), EXIF, XMP and
// private chunks never reach libpng, libwebp or libvips: a compressed text
// chunk of a few kilobytes inflates to megabytes in the decoder's header
// read, outside any reservation. An ICC profile is passed on only when it
// declares at most kMaxIccProfileBytes. Of an animated WebP only the first
// frame is passed on: the preview shows that frame, and the demuxer walks
// its list of frames once per frame it is asked about.
#include <cstdint>
#include <optional>

#include "cache/spliced_source.hpp"
#include "model/error.hpp"
#include "raw/byte_source.hpp"

namespace tovani::cache {

// Larger ICC profiles are left out: a display or camera profile is a few
// kilobytes to a few hundred, and the decoder and libvips each hold a copy.
inline constexpr std::uint32_t kMaxIccProfileBytes = 4U << 20;

// What the WebP decoder holds besides the picture it is asked for.
struct WebpLayout {
  // The canvas: the picture's size, or the animation's.
  std::uint64_t canvas_width = 0;
  std::uint64_t canvas_height = 0;
  // libwebp decodes a lossless picture at full size, whatever the scale
  // asked for, into 4 bytes a pixel.
  bool lossless = false;
  // An alpha plane beside lossy data is decoded at full size, a byte a pixel.
  bool alpha_plane = false;
  // libvips composes an animation's frames on full-size canvases of 4
  // bytes a pixel and decodes each frame at its full size.
  bool animated = false;
  std::uint64_t frame_width = 0;
  std::uint64_t frame_height = 0;
};

struct PictureChunks {
  SplicedSource bytes;
  std::optional<WebpLayout> webp;  // for a WebP file that has a known layout
};

// The chunks of the PNG `file` that make its picture: the signature, the
// critical chunks and the small ancillary ones that change how the pixels
// are read (transparency, gamma, colour space, significant bits, pixel
// size, background), the first of each, the first run of image data, and
// the ICC profile within the cap. A chunk cut short by the end of the file
// is passed on as it is, so a truncated picture still decodes as far as it
// goes. A failed read is an I/O error. A file that is no PNG is passed on
// whole, for the decoder to refuse.
Result<PictureChunks> png_picture_chunks(const raw::ByteSource& file);

// The same for a WebP: the picture's own chunks (VP8X, ANIM, ALPH, VP8,
// VP8L), the first frame of an animation, the ICC profile within the cap,
// under a RIFF header giving the new length.
Result<PictureChunks> webp_picture_chunks(const raw::ByteSource& file);

}  // namespace tovani::cache
