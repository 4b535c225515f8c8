// The workspace writer on real threads: a write on the pool and the close's
// write meet, as they do when the window closes while a large workspace is
// being written. The file must end as the newer state, whichever write
// finishes first, and the close must not wait for ever.
#include "app/workspace_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fixtures/temp_dir.hpp"

namespace tovani::app {
namespace {

namespace fs = std::filesystem;

// Runs `call` on a thread of its own and gives its result, or none when it
// has not returned within `bound`. A call that never returns is left
// running (with what it holds), so the test fails instead of waiting for it.
template <typename Call>
auto within(std::chrono::seconds bound, Call call) -> std::optional<decltype(call())> {
  using Value = decltype(call());
  auto promise = std::make_shared<std::promise<Value>>();
  std::future<Value> result = promise->get_future();
  std::thread([promise, call = std::move(call)]() mutable { promise->set_value(call()); }).detach();
  if (result.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return result.get();
}

// A snapshot as a save makes it: `galleries` galleries of `items` photos.
WorkspaceSnapshot snapshot_of(std::size_t galleries, std::size_t items, const std::string& marker) {
  model::WorkspaceState ws;
  ws.site_profile.name = marker;
  for (std::size_t g = 0; g < galleries; ++g) {
    model::Gallery gallery;
    gallery.id = "gallery-" + std::to_string(g);
    gallery.slug = "g-" + std::to_string(g);
    gallery.title = "Gallery " + std::to_string(g);
    std::vector<std::string> ids;
    ids.reserve(items);
    for (std::size_t i = 0; i < items; ++i) ids.push_back("photo-" + std::to_string(g) + "-" + std::to_string(i));
    gallery.items = std::move(ids);
    ws.galleries.push_back(std::move(gallery));
  }
  return WorkspaceCommits().commit(ws);
}

constexpr auto kBound = std::chrono::seconds(20);

// A write of 4,000 galleries runs on one thread when a newer, empty state is
// queued and the close writes on another: the close waits for the running
// write and then writes the newer state over it.
TEST(WorkspaceWriterThreads, TheCloseWritesTheNewerStateAfterTheRunningWrite) {
  const fixtures::TempDir scratch("workspace-writer-threads");
  const fs::path file = scratch / "workspace.json";
  auto writer = std::make_shared<WorkspaceWriter>(store::WorkspaceStore(file));

  const std::uint64_t older = writer->queue(snapshot_of(4000, 20, "older"));
  auto pool_write = std::make_shared<std::promise<std::optional<WorkspaceWriter::Landed>>>();
  std::future<std::optional<WorkspaceWriter::Landed>> pool_landed = pool_write->get_future();
  std::thread([writer, pool_write] { pool_write->set_value(writer->write_latest()); }).detach();

  // The pool's write has taken the older state once a write is counted.
  const auto taken_by = std::chrono::steady_clock::now() + kBound;
  while (writer->writes() == 0 && std::chrono::steady_clock::now() < taken_by) std::this_thread::yield();
  ASSERT_EQ(writer->writes(), 1u) << "the pool's write never started";

  const std::uint64_t newer = writer->queue(snapshot_of(0, 0, "newer"));
  const auto closed = within(kBound, [writer] { return writer->write_latest(); });
  ASSERT_TRUE(closed.has_value()) << "the close's write never returned (waiting for a write that ended)";
  ASSERT_EQ(pool_landed.wait_for(kBound), std::future_status::ready) << "the pool's write never returned";

  const std::optional<WorkspaceWriter::Landed> first = pool_landed.get();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->number, older);
  EXPECT_TRUE(first->result.has_value());
  ASSERT_TRUE(closed->has_value()) << "the close found nothing queued";
  EXPECT_EQ((*closed)->number, newer);
  EXPECT_TRUE((*closed)->result.has_value());
  EXPECT_EQ(writer->writes(), 2u);

  const auto loaded = store::WorkspaceStore(file).load_or_default();
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(loaded->site_profile.name, "newer") << "an older state was written over the newer one";
  EXPECT_TRUE(loaded->galleries.empty());
}

// Saves queued while a write runs coalesce: the next write takes only the
// latest, and a write with nothing queued returns at once.
TEST(WorkspaceWriterThreads, QueuedStatesCoalesceIntoTheLatest) {
  const fixtures::TempDir scratch("workspace-writer-coalesce");
  const fs::path file = scratch / "workspace.json";
  auto writer = std::make_shared<WorkspaceWriter>(store::WorkspaceStore(file));
  writer->queue(snapshot_of(1, 1, "first"));
  writer->queue(snapshot_of(1, 1, "second"));
  const std::uint64_t last = writer->queue(snapshot_of(2, 1, "third"));

  const auto landed = within(kBound, [writer] { return writer->write_latest(); });
  ASSERT_TRUE(landed.has_value());
  ASSERT_TRUE(landed->has_value());
  EXPECT_EQ((*landed)->number, last);
  const auto nothing = within(kBound, [writer] { return writer->write_latest(); });
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value()) << "nothing was queued";
  EXPECT_EQ(writer->writes(), 1u);

  const auto loaded = store::WorkspaceStore(file).load_or_default();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->site_profile.name, "third");
  EXPECT_EQ(loaded->galleries.size(), 2u);
}

}  // namespace
}  // namespace tovani::app
