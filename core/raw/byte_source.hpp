#pragma once
// Positioned, bounded reads from a RAW file or an in-memory copy of one.
// Every walker reads through this so that no read depends on a file
// position left behind by another, and fuzzers can feed bytes directly.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "model/error.hpp"
#include "util/regular_file.hpp"
#include "util/unique_fd.hpp"

namespace tovani::raw {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` exactly from `offset`; an error when the bytes are not all there.
  virtual std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// An open regular file read with pread (interrupted reads are retried).
// The size is the one measured when it was opened: a file that shrinks
// later gives read errors past its new end, never stale bytes or a signal.
class FileSource final : public ByteSource {
 public:
  // Opens the path as open_regular_file does (following links).
  static Result<FileSource> open(const std::filesystem::path& path);
  // Takes over a file opened by the caller.
  explicit FileSource(RegularFile file)
      : fd_(std::move(file.fd)), size_(static_cast<std::uint64_t>(std::max<off_t>(file.info.st_size, 0))) {}

  std::uint64_t size() const override { return size_; }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

// Bytes held by the caller, which must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Wraps a source and counts what is read through it (benchmarks, tests).
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const ByteSource& inner) : inner_(inner) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  std::uint64_t bytes_read() const { return bytes_read_; }
  std::uint64_t reads() const { return reads_; }

 private:
  const ByteSource& inner_;
  mutable std::uint64_t bytes_read_ = 0;
  mutable std::uint64_t reads_ = 0;
};

// Wraps a source and notes a read that fails although it lies within the
// source's size: the file shrank, or the disk failed. A reader that treats
// a failed read as a missing structure can then still tell that what it
// assembled is not the file, and give nothing instead.
class WatchedSource final : public ByteSource {
 public:
  explicit WatchedSource(const ByteSource& inner) : inner_(inner) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  bool read_failed() const { return static_cast<bool>(first_error_); }
  // The error of the first such read.
  std::error_code first_error() const { return first_error_; }

 private:
  const ByteSource& inner_;
  mutable std::error_code first_error_;
};

// Keeps the last few 4 KiB blocks read from another source. The walkers
// make many small reads close together (IFD entries, JPEG markers, box
// headers); through this each block costs one read of the file, and a
// hostile file that sends many candidates through the same bytes costs
// memory copies instead of system calls. Reads larger than a block go
// straight to the source.
class CachedSource final : public ByteSource {
 public:
  static constexpr std::uint64_t kBlockSize = 4096;
  static constexpr std::size_t kBlocks = 16;

  explicit CachedSource(const ByteSource& inner) : inner_(inner) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::error_code read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  struct Block {
    std::uint64_t start = 0;
    std::size_t length = 0;
    std::uint64_t last_use = 0;
    bool valid = false;
    std::array<std::uint8_t, kBlockSize> bytes{};
  };
  // The cached block that starts at `start`, loading it when needed.
  const Block* block_at(std::uint64_t start, std::error_code& error) const;

  const ByteSource& inner_;
  mutable std::vector<Block> blocks_ = std::vector<Block>(kBlocks);
  mutable std::uint64_t clock_ = 0;
};

// `length` bytes at `offset`, or none (never an error) when the length is 0
// or above `cap`, when offset + length overflows or passes the end of the
// source, or when the read fails. The cap is tested before allocating.
std::optional<std::vector<std::uint8_t>> read_file_range(const ByteSource& source, std::uint64_t offset,
                                                         std::uint64_t length, std::uint64_t cap);

}  // namespace tovani::raw
