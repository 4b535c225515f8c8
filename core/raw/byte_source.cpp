/*
 * Implements each byte source's reads: positioned pread from a file, a copy from a span in memory,
 * and three wrappers that count reads, record the first failed read inside the size, or serve
 * small reads from a least-recently-used cache of aligned blocks. Each read_exact either fills all
 * of out or returns an error. read_file_range builds on it to give an owned copy.
 */
#include "raw/byte_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace tovani::raw {
namespace {

// The code returned both when a file ends early and when a memory span is too short.
std::error_code short_read() { return std::make_error_code(std::errc::io_error); }

}  // namespace

Result<FileSource> FileSource::open(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return fail(CoreError::io(file.error()));
  return FileSource(std::move(*file));
}

std::error_code FileSource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t position = offset + done;
    // position < offset catches offset + done wrapping around; a position above off_t's maximum
    // cannot be passed to pread.
    if (position < offset || position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return std::make_error_code(std::errc::invalid_argument);
    }
    const ssize_t got = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(position));
    if (got < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    // A zero return means end of file before out was filled, which would otherwise loop forever.
    if (got == 0) return short_read();  // the file ended early
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::error_code MemorySource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // Comparing with size - offset avoids overflowing offset + size; an empty out at offset == size
  // succeeds.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return short_read();
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return {};
}

std::error_code CountingSource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  ++reads_;
  bytes_read_ += out.size();
  return inner_.read_exact(offset, out);
}

std::error_code WatchedSource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const std::error_code error = inner_.read_exact(offset, out);
  const std::uint64_t size = inner_.size();
  // Only the first error is kept, and only for a request wholly inside the size; reads past the
  // end fail as expected and are not noted.
  if (error && offset <= size && out.size() <= size - offset && !first_error_) first_error_ = error;
  return error;
}

const CachedSource::Block* CachedSource::block_at(std::uint64_t start, std::error_code& error) const {
  // The victim ends as an invalid block if one exists, otherwise the block with the smallest
  // last_use.
  Block* victim = &blocks_.front();
  for (Block& block : blocks_) {
    if (block.valid && block.start == start) {
      block.last_use = ++clock_;
      return &block;
    }
    if (!block.valid || block.last_use < victim->last_use) victim = &block;
  }
  // The source's last block can be shorter than kBlockSize; start is below the size because
  // read_exact checked the range.
  const auto length = static_cast<std::size_t>(std::min(kBlockSize, inner_.size() - start));
  // Invalidated first so that a failed read leaves no half-filled block to be matched later.
  victim->valid = false;
  error = inner_.read_exact(start, std::span(victim->bytes.data(), length));
  if (error) return nullptr;
  victim->start = start;
  victim->length = length;
  victim->last_use = ++clock_;
  victim->valid = true;
  return victim;
}

std::error_code CachedSource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const std::uint64_t size = inner_.size();
  if (offset > size || out.size() > size - offset) return std::make_error_code(std::errc::io_error);
  if (out.size() > kBlockSize) return inner_.read_exact(offset, out);
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t position = offset + done;
    // E.g. position 5000 gives start 4096 and within 904, so at most 3192 bytes come from that
    // block.
    const std::uint64_t start = position - position % kBlockSize;
    std::error_code error;
    const Block* block = block_at(start, error);
    if (block == nullptr) return error;
    const auto within = static_cast<std::size_t>(position - start);
    const std::size_t n = std::min(out.size() - done, block->length - within);
    std::memcpy(out.data() + done, block->bytes.data() + within, n);
    done += n;
  }
  return {};
}

std::optional<std::vector<std::uint8_t>> read_file_range(const ByteSource& source, std::uint64_t offset,
                                                         std::uint64_t length, std::uint64_t cap) {
  if (length == 0 || length > cap) return std::nullopt;
  const std::uint64_t end = offset + length;
  if (end < offset || end > source.size()) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (source.read_exact(offset, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace tovani::raw
