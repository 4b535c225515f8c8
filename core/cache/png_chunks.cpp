#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cache/picture_chunks.hpp"

namespace tovani::cache {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1A\n", 8);

// Chunk length, type and CRC around the data.
constexpr std::uint64_t kChunkHeader = 8;
constexpr std::uint64_t kChunkOverhead = 12;
// The largest chunk length PNG allows.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

// The chunks libpng needs to read the pixels as they are meant; everything
// else (text, EXIF, time, histograms, private chunks) is metadata we never
// use. iCCP is decided on its own.
bool is_picture_chunk(std::string_view type) {
  static constexpr std::array<std::string_view, 11> kKept{"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA",
                                                          "cHRM", "sRGB", "sBIT", "pHYs", "bKGD"};
  return std::find(kKept.begin(), kKept.end(), type) != kKept.end();
}

CoreError read_failure(std::error_code error) { return CoreError::io(error, "cannot read image: " + error.message()); }

// The length an iCCP chunk's profile declares (its first four bytes, after
// the name and compression method), inflating no more than those; nullopt
// when the chunk holds no readable profile.
std::optional<std::uint32_t> declared_profile_length(const std::vector<std::uint8_t>& data) {
  const auto name_end = std::find(data.begin(), data.end(), std::uint8_t{0});
  if (name_end == data.end() || data.end() - name_end < 2 || name_end[1] != 0) return std::nullopt;
  const auto compressed = static_cast<std::size_t>(name_end + 2 - data.begin());
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::array<std::uint8_t, 4> head{};
  stream.next_in = const_cast<Bytef*>(data.data() + compressed);
  stream.avail_in = static_cast<uInt>(data.size() - compressed);
  stream.next_out = head.data();
  stream.avail_out = head.size();
  const int status = inflate(&stream, Z_SYNC_FLUSH);
  const bool whole = stream.avail_out == 0 && (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR);
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return get32be(head.data());
}

}  // namespace

Result<PictureChunks> png_picture_chunks(const raw::ByteSource& file) {
  PictureChunks picture{SplicedSource(file), std::nullopt};
  SplicedSource& out = picture.bytes;
  const std::uint64_t size = file.size();
  FieldReader fields(file);

  std::array<std::uint8_t, 8> signature{};
  if (size < signature.size()) {
    out.add_range(0, size);
    return picture;
  }
  if (const std::error_code error = fields.read(0, signature)) return fail(read_failure(error));
  if (std::memcmp(signature.data(), kSignature.data(), signature.size()) != 0) {
    out.add_range(0, size);
    return picture;
  }
  out.add_range(0, signature.size());

  std::set<std::string, std::less<>> seen;
  bool image_data_ended = false;
  std::string previous;
  for (std::uint64_t at = signature.size(); at < size;) {
    if (size - at < kChunkHeader) {
      // A header cut short: the decoder reports the file as truncated.
      out.add_range(at, size - at);
      break;
    }
    std::array<std::uint8_t, kChunkHeader> header{};
    if (const std::error_code error = fields.read(at, header)) return fail(read_failure(error));
    const std::uint32_t length = get32be(header.data());
    const std::string type(reinterpret_cast<const char*>(header.data() + 4), 4);
    if (length > kMaxChunkLength) {
      // Not a PNG chunk: the decoder refuses the file here.
      out.add_range(at, size - at);
      break;
    }
    const std::uint64_t end = at + kChunkOverhead + length;
    const bool cut_short = end > size;
    bool keep = false;
    if (type == "IDAT") {
      // One run of image data; the decoder stops at its end.
      keep = !image_data_ended;
    } else {
      if (previous == "IDAT") image_data_ended = true;
      if (type == "iCCP") {
        // Only the first profile counts; past the cap, none.
        keep = !seen.contains(type) && !cut_short && length <= kMaxIccProfileBytes;
        if (keep) {
          std::vector<std::uint8_t> data(std::min<std::uint32_t>(length, 4096));
          if (const std::error_code error = file.read_exact(at + kChunkHeader, data)) {
            return fail(read_failure(error));
          }
          const auto declared = declared_profile_length(data);
          keep = declared && *declared <= kMaxIccProfileBytes;
        }
      } else {
        // The first of each: a repeat only makes the decoder complain.
        keep = is_picture_chunk(type) && !seen.contains(type);
      }
      if (keep) seen.insert(type);
    }
    previous = type;
    if (cut_short) {
      if (keep) out.add_range(at, size - at);
      break;
    }
    if (keep) out.add_range(at, end - at);
    if (type == "IEND") break;
    at = end;
  }
  return picture;
}

}  // namespace tovani::cache
