#include "util/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "fixtures/bytes.hpp"
#include "fixtures/process_io.hpp"
#include "fixtures/temp_dir.hpp"
#include "util/unique_fd.hpp"

namespace tovani {
namespace {

TEST(WholeFile, WritesAndReadsBackEveryByte) {
  fixtures::TempDir dir;
  // Larger than one read, with NUL bytes in it.
  std::string bytes(200'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  {
    UniqueFd fd(::open(dir.file("f").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.is_open());
    ASSERT_TRUE(write_all(fd.get(), bytes));
    ASSERT_TRUE(fd.close());
  }
  EXPECT_EQ(read_whole_file(dir.file("f")).value(), bytes);

  fixtures::write_file(dir.file("empty"), std::string_view());
  EXPECT_EQ(read_whole_file(dir.file("empty")).value(), "");
}

TEST(WholeFile, MissingFileIsTheOpenError) {
  fixtures::TempDir dir;
  const auto read = read_whole_file(dir.file("missing"));
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error() == std::errc::no_such_file_or_directory) << read.error().message();
  EXPECT_FALSE(open_for_reading(dir.file("missing")).is_open());
}

// A FIFO put where a file was expected must not hang the reader: with no
// writer on the other end it reads as empty.
TEST(WholeFile, FifoWithoutWriterReadsAsEmpty) {
  fixtures::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_whole_file(dir.file("pipe")).value(), "");
}

// A limit stops the read: a regular file by its size before any byte is
// read, an endless device one byte past the limit. Counted by the bytes the
// process read, not by time.
TEST(WholeFile, LimitRefusesLargerFilesAfterReadingAtMostOneByteMore) {
  fixtures::TempDir dir;
  constexpr std::size_t kLimit = 1 << 20;
  fixtures::write_file(dir.file("exact"), std::string(kLimit, 'x'));
  fixtures::write_sparse_file(dir.file("over"), kLimit + 1);
  fixtures::write_sparse_file(dir.file("huge"), std::uint64_t{1} << 40);
  std::filesystem::create_symlink("/dev/zero", dir.file("zero"));

  struct Case {
    const char* name;
    bool fits;
    std::uint64_t most_read;  // besides the few hundred bytes of the count itself
  };
  const Case cases[] = {
      {"exact", true, kLimit},
      {"over", false, 0},
      {"huge", false, 0},
      {"zero", false, kLimit + 1},
  };
  for (const auto& c : cases) {
    const auto before = fixtures::bytes_read_by_process();
    const auto read = read_whole_file(dir.file(c.name), kLimit);
    const auto read_bytes = fixtures::bytes_read_by_process() - before;
    EXPECT_LE(read_bytes, c.most_read + 4096) << c.name;
    if (c.fits) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message();
      EXPECT_EQ(read->size(), kLimit) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_TRUE(read.error() == std::errc::file_too_large) << c.name << ": " << read.error().message();
    }
  }
}

}  // namespace
}  // namespace tovani
