#pragma once
// What a decoder is given of a picture file: chosen ranges of the file, in
// order, with a few bytes of our own in between (a container header whose
// length field is rewritten). The ranges are read from the file only when
// the decoder reads them.
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "raw/byte_source.hpp"

namespace tovani::cache {

class SplicedSource final : public raw::ByteSource {
 public:
  // `file` must outlive this object.
  explicit SplicedSource(const raw::ByteSource& file) : file_(&file) {}

  // Appends `length` bytes of the file from `offset` (joined to the range
  // before when they follow it in the file).
  void add_range(std::uint64_t offset, std::uint64_t length);
  // Appends bytes of our own.
  void add_bytes(std::span<const std::uint8_t> bytes);

  std::uint64_t size() const override { return size_; }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  struct Piece {
    std::uint64_t start = 0;  // in this source
    std::uint64_t length = 0;
    std::uint64_t file_offset = 0;    // when `own` is empty
    std::vector<std::uint8_t> own{};  // bytes of our own
  };
  const raw::ByteSource* file_;
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

// Reads the small fields of a chunked file (chunk headers) at increasing
// offsets. Where the chunks are small, one read of a window serves many of
// them; a header after a long chunk is read on its own, so the chunks'
// contents are not read along with it.
class FieldReader {
 public:
  explicit FieldReader(const raw::ByteSource& file) : file_(file) {}
  std::error_code read(std::uint64_t offset, std::span<std::uint8_t> out);

 private:
  static constexpr std::uint64_t kWindow = 16 * 1024;
  // A step shorter than this counts as small.
  static constexpr std::uint64_t kNear = 1024;
  const raw::ByteSource& file_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;
  std::uint64_t last_offset_ = 0;
};

inline std::uint32_t get32be(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint32_t get32le(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}
inline std::uint32_t get24le(const std::uint8_t* p) {
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

}  // namespace tovani::cache
