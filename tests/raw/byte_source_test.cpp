/*
 * Checks the byte sources against patterned buffers: the bounds rules of read_file_range, the
 * positioned reads and open errors of FileSource, and that a CachedSource stacked on a
 * CountingSource over a MemorySource gives the same bytes and the same success or failure as
 * direct reads while passing fewer reads through. A read_exact result converts to true on error,
 * so EXPECT_FALSE marks a successful read.
 */
#include "raw/byte_source.hpp"

#include <gtest/gtest.h>

#include <random>

#include "fixtures/bytes.hpp"
#include "fixtures/temp_dir.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

Bytes counting_bytes(std::size_t n) {
  Bytes b(n);
  // Since 7 is odd, i * 7 repeats every 256 bytes; adding i / 256 shifts each period, so b[0] is 0
  // and b[256] is 1, and a read off by a multiple of 256 still shows.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return b;
}

TEST(ReadFileRange, ReturnsNothingForEmptyOversizedOrOutOfFileRanges) {
  const Bytes bytes = counting_bytes(100);
  const MemorySource source(bytes);
  EXPECT_EQ(read_file_range(source, 10, 5, 5), (Bytes(bytes.begin() + 10, bytes.begin() + 15)));
  EXPECT_EQ(read_file_range(source, 95, 5, 64), (Bytes(bytes.begin() + 95, bytes.end())));
  EXPECT_EQ(read_file_range(source, 10, 0, 64), std::nullopt);
  EXPECT_EQ(read_file_range(source, 10, 6, 5), std::nullopt);
  EXPECT_EQ(read_file_range(source, 96, 5, 64), std::nullopt);
  // An offset of ~0ULL plus a length of 2 wraps around 64 bits; the range is still refused.
  EXPECT_EQ(read_file_range(source, ~0ULL, 2, 64), std::nullopt);
  EXPECT_EQ(read_file_range(source, 200, 1, 64), std::nullopt);
}

TEST(FileSource, ReadsAtPositionsAndReportsOpenFailures) {
  TempDir dir;
  const Bytes bytes = counting_bytes(10000);
  write_file(dir.file("f"), bytes);
  auto file = FileSource::open(dir.file("f"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size(), 10000U);
  Bytes out(3);
  EXPECT_FALSE(file->read_exact(9997, out));
  EXPECT_EQ(out, (Bytes(bytes.end() - 3, bytes.end())));
  EXPECT_TRUE(file->read_exact(9998, out));  // runs past the end
  EXPECT_TRUE(FileSource::open(dir.file("missing")).error().is<CoreError::Io>());
}

TEST(CachedSource, GivesTheSameBytesAsItsSourceWithFewerReads) {
  const Bytes bytes = counting_bytes(3 * 4096 + 123);
  const MemorySource memory(bytes);
  const CountingSource counting(memory);
  const CachedSource cached(counting);
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    const std::size_t length = random() % 9000;
    const std::size_t offset = random() % (bytes.size() + 10);
    Bytes from_cache(length), direct(length);
    const bool cache_ok = !cached.read_exact(offset, from_cache);
    const bool direct_ok = !memory.read_exact(offset, direct);
    ASSERT_EQ(cache_ok, direct_ok) << offset << " " << length;
    if (direct_ok) {
      ASSERT_EQ(from_cache, direct) << offset << " " << length;
    }
  }
  EXPECT_LT(counting.reads(), 1500U);
}

}  // namespace
}  // namespace tovani::raw
