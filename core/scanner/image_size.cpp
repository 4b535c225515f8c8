#include "scanner/image_size.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#include "util/byte_order.hpp"
#include "util/unique_fd.hpp"

namespace tovani::scanner {
namespace {

// Markers a JPEG may carry before its frame header: application blocks,
// tables, comments. A file needing more than this is not a photo we know.
constexpr int kMaxJpegMarkers = 1024;
constexpr std::uint16_t kMaxTiffEntries = 512;
constexpr std::size_t kHeadBytes = 64;

// Positioned reads from a file or from bytes in memory.
class Source {
 public:
  virtual ~Source() = default;
  // Reads up to out.size() bytes at `offset`; the count read (0 on failure).
  virtual std::size_t read_at(std::uint64_t offset, std::span<unsigned char> out) const = 0;

  bool read_exact(std::uint64_t offset, std::span<unsigned char> out) const {
    return read_at(offset, out) == out.size();
  }
};

// Reads the file's first block once and serves what lies inside it from
// memory: for most photos every header field is there, so measuring costs one
// open and one read.
class FileSource final : public Source {
 public:
  // Non-blocking: a FIFO swapped in under a photo's name must not hang the scan.
  explicit FileSource(const std::filesystem::path& path) : fd_(open_for_reading(path)) {
    if (fd_.is_open()) head_size_ = pread_all(0, head_);
  }

  bool is_open() const { return fd_.is_open(); }

  std::size_t read_at(std::uint64_t offset, std::span<unsigned char> out) const override {
    if (offset + out.size() <= head_size_) {
      std::memcpy(out.data(), head_.data() + offset, out.size());
      return out.size();
    }
    // A read that ends past the block is either beyond it or runs into the
    // file's end; only a read that also starts past the block needs the disk.
    if (head_size_ < head_.size() && offset < head_size_) {
      const std::size_t n = head_size_ - static_cast<std::size_t>(offset);
      std::memcpy(out.data(), head_.data() + offset, n);
      return n;
    }
    return pread_all(offset, out);
  }

 private:
  std::size_t pread_all(std::uint64_t offset, std::span<unsigned char> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  UniqueFd fd_;
  std::array<unsigned char, 4096> head_{};
  std::size_t head_size_ = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::size_t read_at(std::uint64_t offset, std::span<unsigned char> out) const override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::span<const unsigned char> bytes_;
};

using byte_order::be16;
using byte_order::be32;
using byte_order::le16;
using byte_order::le24;
using byte_order::le32;

std::optional<PixelSize> non_empty(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return PixelSize{width, height};
}

bool is_frame_header(unsigned char marker) {
  // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PixelSize> jpeg_size(const Source& file) {
  std::uint64_t pos = 2;
  for (int markers = 0; markers < kMaxJpegMarkers; ++markers) {
    std::array<unsigned char, 2> mark{};
    if (!file.read_exact(pos, mark) || mark[0] != 0xFF) return std::nullopt;
    // Fill bytes: any number of 0xFF may precede the marker byte.
    while (mark[1] == 0xFF) {
      ++pos;
      if (!file.read_exact(pos, mark)) return std::nullopt;
    }
    const unsigned char marker = mark[1];
    pos += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA || marker == 0x00) return std::nullopt;
    std::array<unsigned char, 7> segment{};
    if (is_frame_header(marker)) {
      if (!file.read_exact(pos, segment)) return std::nullopt;
      return non_empty(be16(&segment[5]), be16(&segment[3]));
    }
    if (!file.read_exact(pos, std::span(segment).first(2))) return std::nullopt;
    const std::uint32_t length = be16(segment.data());
    if (length < 2) return std::nullopt;
    pos += length;
  }
  return std::nullopt;
}

std::optional<PixelSize> webp_size(std::span<const unsigned char> head) {
  if (head.size() < 30) return std::nullopt;
  const unsigned char* chunk = head.data() + 12;
  if (std::memcmp(chunk, "VP8 ", 4) == 0) {
    // Lossy: a key frame's start code, then 14-bit width and height.
    if (head[23] != 0x9D || head[24] != 0x01 || head[25] != 0x2A) return std::nullopt;
    return non_empty(le16(&head[26]) & 0x3FFFu, le16(&head[28]) & 0x3FFFu);
  }
  if (std::memcmp(chunk, "VP8L", 4) == 0) {
    if (head[20] != 0x2F) return std::nullopt;
    const std::uint32_t bits = le32(&head[21]);
    return non_empty((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (std::memcmp(chunk, "VP8X", 4) == 0) return non_empty(le24(&head[24]) + 1, le24(&head[27]) + 1);
  return std::nullopt;
}

// ImageWidth and ImageLength of the first IFD.
std::optional<PixelSize> tiff_size(const Source& file, std::span<const unsigned char> head) {
  const bool little = head[0] == 'I';
  const auto u16 = [&](const unsigned char* p) { return byte_order::read16(p, little); };
  const auto u32 = [&](const unsigned char* p) { return byte_order::read32(p, little); };
  const std::uint32_t ifd = u32(&head[4]);
  std::array<unsigned char, 2> count_bytes{};
  if (ifd < 8 || !file.read_exact(ifd, count_bytes)) return std::nullopt;
  const std::uint32_t count = u16(count_bytes.data());
  if (count == 0 || count > kMaxTiffEntries) return std::nullopt;
  std::array<unsigned char, 12 * kMaxTiffEntries> entries{};
  const auto table = std::span(entries).first(12 * std::size_t{count});
  if (!file.read_exact(std::uint64_t{ifd} + 2, table)) return std::nullopt;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* entry = table.data() + 12 * i;
    const std::uint32_t tag = u16(entry);
    if (tag != 0x0100 && tag != 0x0101) continue;
    const std::uint32_t type = u16(entry + 2);
    std::uint32_t value = 0;
    if (type == 3) value = u16(entry + 8);       // SHORT
    else if (type == 4) value = u32(entry + 8);  // LONG
    else continue;
    (tag == 0x0100 ? width : height) = value;
  }
  return non_empty(width, height);
}

std::optional<PixelSize> size_from(const Source& file) {
  std::array<unsigned char, kHeadBytes> buffer{};
  const auto head = std::span(buffer).first(file.read_at(0, buffer));
  const auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
  };
  if (starts("\xFF\xD8")) return jpeg_size(file);
  if (starts("\x89PNG\r\n\x1A\n") && starts("IHDR", 12) && head.size() >= 24)
    return non_empty(be32(&head[16]), be32(&head[20]));
  if (starts("RIFF") && starts("WEBP", 8)) return webp_size(head);
  if (head.size() >= 8 && (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))))
    return tiff_size(file, head);
  return std::nullopt;
}

}  // namespace

std::optional<PixelSize> read_image_size(const std::filesystem::path& path) {
  FileSource file(path);
  if (!file.is_open()) return std::nullopt;
  return size_from(file);
}

std::optional<PixelSize> read_image_size(std::span<const unsigned char> bytes) {
  return size_from(MemorySource(bytes));
}

}  // namespace tovani::scanner
