/*
 * Prepares a WebP file for decoding by keeping only the chunks the decoder needs and recording the
 * picture's layout. webp_picture_chunks reads the RIFF header, then steps through chunk headers
 * within the declared RIFF length using ChunkWalk, which reads through a FieldReader. For a simple
 * file it keeps the one bitstream. For an extended file it keeps the VP8X chunk, the first ICC
 * profile within the cap, the first ANIM, each ALPH met, and then either the first bitstream or
 * the first ANMF frame, where the walk stops. The kept ranges are placed behind a new RIFF header
 * whose length counts only them. A file not recognised as WebP is passed on whole with no layout.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cache/picture_chunks.hpp"

namespace tovani::cache {
namespace {

constexpr std::uint64_t kRiffHeader = 12;
constexpr std::uint64_t kChunkHeader = 8;
constexpr std::uint64_t kVp8xBytes = 10;
// The fixed fields that open an ANMF chunk's data, before the frame's own chunks; the 24-bit width
// and height less one start at bytes 6 and 9.
constexpr std::uint64_t kFrameHeaderBytes = 16;
// The bit of the first VP8X field byte that marks an animated file.
constexpr std::uint8_t kAnimationFlag = 0x02;

CoreError read_failure(std::error_code error) { return CoreError::io(error, "cannot read image: " + error.message()); }

struct Chunk {
  std::string type;
  std::uint64_t at = 0;      // its header
  std::uint64_t length = 0;  // of its data
  std::uint64_t end = 0;     // past its padding, or the end of the file
  // Set when the declared data and padding run past the limit; end is then clamped to the limit.
  bool cut_short = false;
};

// Walks the chunks from `at` to `limit`; reads fail as I/O errors.
class ChunkWalk {
 public:
  ChunkWalk(const raw::ByteSource& file, std::uint64_t at, std::uint64_t limit)
      : file_(file), fields_(file), at_(at), limit_(limit) {}

  // The next chunk, nullopt at the end (or at a header cut short).
  Result<std::optional<Chunk>> next() {
    // Fewer than 8 bytes left cannot hold a header, so the walk ends and any trailing bytes are
    // ignored.
    if (at_ >= limit_ || limit_ - at_ < kChunkHeader) return std::optional<Chunk>();
    std::array<std::uint8_t, kChunkHeader> header{};
    if (const std::error_code error = fields_.read(at_, header)) return fail(read_failure(error));
    Chunk chunk{std::string(reinterpret_cast<const char*>(header.data()), 4), at_, get32le(header.data() + 4)};
    // Chunk data is padded to an even length: a 5-byte chunk whose header is at 12 ends at 12 + 8
    // + 6 = 26.
    const std::uint64_t padded = chunk.length + (chunk.length & 1);
    // Compared with the room left by subtraction, so a huge declared length cannot overflow.
    chunk.cut_short = padded > limit_ - at_ - kChunkHeader;
    chunk.end = chunk.cut_short ? limit_ : at_ + kChunkHeader + padded;
    // A chunk cut short moves the walk to the limit, so the following next() returns nullopt.
    at_ = chunk.end;
    return std::optional(std::move(chunk));
  }

  // `count` bytes of a chunk's data from `from`; nullopt when the chunk
  // holds fewer.
  Result<std::optional<std::vector<std::uint8_t>>> data(const Chunk& chunk, std::uint64_t from, std::uint64_t count) {
    const std::uint64_t start = chunk.at + kChunkHeader + from;
    // Both the declared length and the real end must cover the bytes, so a truncated chunk yields
    // nullopt rather than a read past the limit.
    if (chunk.length < from + count || chunk.end < start + count) {
      return std::optional<std::vector<std::uint8_t>>();
    }
    std::vector<std::uint8_t> bytes(count);
    if (const std::error_code error = fields_.read(start, bytes)) return fail(read_failure(error));
    return std::optional(std::move(bytes));
  }

  const raw::ByteSource& file() const { return file_; }

 private:
  const raw::ByteSource& file_;
  FieldReader fields_;
  std::uint64_t at_;
  std::uint64_t limit_;
};

// The picture size a VP8 or VP8L bitstream gives; 0 x 0 when unreadable.
Result<std::pair<std::uint64_t, std::uint64_t>> bitstream_size(ChunkWalk& walk, const Chunk& chunk) {
  if (chunk.type == "VP8L") {
    auto head = walk.data(chunk, 0, 5);
    if (!head) return fail(head.error());
    // A lossless stream must open with byte 0x2F; without it, as with a short chunk, the size is
    // reported as 0 x 0.
    if (!*head || (**head)[0] != 0x2F) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
    const std::uint32_t bits = get32le(head->value().data() + 1);
    // Two 14-bit fields stored less one: bits 0x10063 give 100 x 5.
    return std::pair<std::uint64_t, std::uint64_t>{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  auto head = walk.data(chunk, 0, 10);
  if (!head) return fail(head.error());
  if (!*head) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  const auto& b = **head;
  // The lossy size sits in bytes 6 to 9 as two 14-bit little-endian values, not stored less one;
  // bytes 0x20 and 0x03 give a width of 800.
  return std::pair<std::uint64_t, std::uint64_t>{(b[6] | (b[7] << 8)) & 0x3FFF, (b[8] | (b[9] << 8)) & 0x3FFF};
}

// A byte range of the file to pass on.
struct Range {
  std::uint64_t at = 0;
  std::uint64_t length = 0;
};

}  // namespace

Result<PictureChunks> webp_picture_chunks(const raw::ByteSource& file) {
  // The picture starts with no layout, and whole() clears it again, so a file passed on whole
  // carries no WebP layout.
  PictureChunks picture{SplicedSource(file), std::nullopt};
  const std::uint64_t size = file.size();
  // Used wherever the file is not a WebP this code follows: the decoder gets the unchanged bytes.
  const auto whole = [&]() -> Result<PictureChunks> {
    picture.bytes.add_range(0, size);
    picture.webp.reset();
    return std::move(picture);
  };
  std::array<std::uint8_t, kRiffHeader> riff{};
  if (size < kRiffHeader) return whole();
  if (const std::error_code error = file.read_exact(0, riff)) return fail(read_failure(error));
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WEBP", 4) != 0) return whole();
  // The RIFF length counts from byte 8; the limit is the smaller of that end and the file, so a
  // length of 1000 in a 500-byte file gives 500.
  const std::uint64_t limit = std::min<std::uint64_t>(size, std::uint64_t{8} + get32le(riff.data() + 4));
  // A declared length under 4 leaves no room even for the WEBP tag.
  if (limit < kRiffHeader) return whole();

  ChunkWalk walk(file, kRiffHeader, limit);
  std::vector<Range> kept;
  WebpLayout layout;
  auto first = walk.next();
  if (!first) return fail(first.error());
  if (!*first) return whole();
  const Chunk& head = **first;
  if (head.type == "VP8 " || head.type == "VP8L") {
    // A simple file: the one bitstream is the picture.
    auto dims = bitstream_size(walk, head);
    if (!dims) return fail(dims.error());
    std::tie(layout.canvas_width, layout.canvas_height) = *dims;
    layout.lossless = head.type == "VP8L";
    // head.end takes in the padding byte, so the range is header, data and padding.
    kept.push_back({head.at, head.end - head.at});
  } else if (head.type == "VP8X") {
    auto fields = walk.data(head, 0, kVp8xBytes);
    if (!fields) return fail(fields.error());
    if (!*fields) return whole();
    const auto& f = **fields;
    layout.animated = (f[0] & kAnimationFlag) != 0;
    // Canvas width and height are 24-bit values stored less one, at bytes 4 and 7 of the VP8X
    // fields.
    layout.canvas_width = std::uint64_t{get24le(f.data() + 4)} + 1;
    layout.canvas_height = std::uint64_t{get24le(f.data() + 7)} + 1;
    kept.push_back({head.at, head.end - head.at});
    // Only the first ICC profile and the first ANIM chunk are passed on; later copies are dropped.
    bool have_icc = false;
    bool have_anim = false;
    for (;;) {
      auto next = walk.next();
      if (!next) return fail(next.error());
      if (!*next) break;
      const Chunk& chunk = **next;
      if (chunk.type == "ICCP") {
        // The first profile within the cap; libvips keeps a copy of it.
        if (!have_icc && !chunk.cut_short && chunk.length <= kMaxIccProfileBytes) {
          kept.push_back({chunk.at, chunk.end - chunk.at});
        }
        // Set even when the first profile was too large or cut short, so a later profile never
        // takes its place.
        have_icc = true;
      } else if (chunk.type == "ANIM") {
        if (!have_anim) kept.push_back({chunk.at, chunk.end - chunk.at});
        have_anim = true;
      } else if (chunk.type == "ALPH") {
        layout.alpha_plane = true;
        // Each ALPH met before the bitstream is kept and marks the layout as having an alpha
        // plane.
        kept.push_back({chunk.at, chunk.end - chunk.at});
      } else if (chunk.type == "VP8 " || chunk.type == "VP8L") {
        layout.lossless = chunk.type == "VP8L";
        auto dims = bitstream_size(walk, chunk);
        if (!dims) return fail(dims.error());
        // The canvas takes the larger of the VP8X size and the bitstream's own, so a bitstream
        // larger than its declared canvas is still covered.
        layout.canvas_width = std::max(layout.canvas_width, dims->first);
        layout.canvas_height = std::max(layout.canvas_height, dims->second);
        kept.push_back({chunk.at, chunk.end - chunk.at});
        // The walk ends at the first bitstream; chunks after it are not passed on.
        break;
      } else if (chunk.type == "ANMF") {
        // The first frame: its place, its size and how it is coded.
        auto frame = walk.data(chunk, 0, kFrameHeaderBytes);
        if (!frame) return fail(frame.error());
        if (*frame) {
          layout.frame_width = std::uint64_t{get24le(frame->value().data() + 6)} + 1;
          layout.frame_height = std::uint64_t{get24le(frame->value().data() + 9)} + 1;
        }
        // Walks the frame's own chunks, from after its fixed fields to the frame's end.
        ChunkWalk inner(file, chunk.at + kChunkHeader + kFrameHeaderBytes, chunk.end);
        for (;;) {
          auto part = inner.next();
          if (!part) return fail(part.error());
          if (!*part) break;
          const Chunk& inside = **part;
          if (inside.type == "ALPH") layout.alpha_plane = true;
          if (inside.type == "VP8 " || inside.type == "VP8L") {
            // The bitstream's own size counts where it is the larger.
            layout.lossless = inside.type == "VP8L";
            auto dims = bitstream_size(inner, inside);
            if (!dims) return fail(dims.error());
            layout.frame_width = std::max(layout.frame_width, dims->first);
            layout.frame_height = std::max(layout.frame_height, dims->second);
            break;
          }
        }
        // The whole first frame chunk is kept, and the break leaves every later frame out.
        kept.push_back({chunk.at, chunk.end - chunk.at});
        break;
      }
      // EXIF, XMP and unknown chunks are metadata we never use.
      if (chunk.cut_short) break;
    }
  } else {
    // A first chunk of any other type goes through whole, as the layout cannot be read.
    return whole();
  }

  // The RIFF header, with the length of what is passed on.
  std::uint64_t length = 4;
  // The length counts the WEBP tag and every kept range: an 18-byte VP8X and a 1000-byte VP8L give
  // 1022.
  for (const Range& range : kept) length += range.length;
  std::array<std::uint8_t, kRiffHeader> header{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  // Clamped to the largest value of the 32-bit field if the kept ranges add up to more.
  const auto riff_length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, UINT32_MAX));
  // Written little-endian into bytes 4 to 7 of the header.
  for (std::size_t i = 0; i < 4; ++i) header[4 + i] = static_cast<std::uint8_t>(riff_length >> (8 * i));
  picture.bytes.add_bytes(header);
  for (const Range& range : kept) picture.bytes.add_range(range.at, range.length);
  // The layout is set only once the spliced bytes are complete.
  picture.webp = layout;
  return picture;
}

}  // namespace tovani::cache
