// The asset hash made on several threads at once as the first hashes of the
// process, as a publish's preview readers make them: a program of its own,
// so that no earlier test has hashed before them. Under ThreadSanitizer a
// race on what the hash library keeps from its first use fails the program.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "util/asset_hash.hpp"

namespace tovani::crypto {
namespace {

TEST(AssetHashThreads, TheFirstHashesOfTheProcessRunTogetherAndAgree) {
  constexpr int kThreads = 8;
  const std::string bytes(100'000, 'x');
  std::vector<std::string> hashes(kThreads);
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        hashes[static_cast<std::size_t>(i)] = compute_cf_asset_hash(bytes, "previews/a.jpg");
      });
    }
  }
  const std::string alone = compute_cf_asset_hash(bytes, "previews/a.jpg");
  EXPECT_EQ(alone.size(), 32u);
  for (const std::string& hash : hashes) EXPECT_EQ(hash, alone);
}

}  // namespace
}  // namespace tovani::crypto
