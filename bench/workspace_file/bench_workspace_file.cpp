// Reading and writing a large workspace file, against what nlohmann/json
// takes to parse the same text into its own tree and to print that tree.
// The strict reader does more (types, ranges, duplicates) and should stay
// within a small factor of the plain parse.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "model/workspace_json.hpp"

namespace {

using namespace tovani::model;

// 50 folders and 200 galleries of 500 items each, 100,000 item ids in all, with non-ASCII text, an
// embedded quote and a tab for the writer to escape; every third gallery is private and every
// second one published.
WorkspaceState large_workspace() {
  WorkspaceState state;
  for (int f = 0; f < 50; ++f) state.folders.emplace_back("/home/someone/Pictures/2026/旅行 " + std::to_string(f));
  for (int g = 0; g < 200; ++g) {
    Gallery gallery;
    gallery.id = "gallery" + std::to_string(g);
    gallery.slug = "trip-" + std::to_string(g);
    gallery.title = "巴黎 \"秋天\" " + std::to_string(g);
    gallery.description = "Walks along the river,\tday " + std::to_string(g);
    gallery.visibility = g % 3 == 0 ? Visibility::Private : Visibility::Public;
    gallery.passcode = "k3m9q";
    gallery.published = g % 2 == 0;
    gallery.expires_at_epoch = 1800000000u + static_cast<unsigned>(g);
    for (int i = 0; i < 500; ++i) gallery.items.push_back("0123456789ab" + std::to_string(1000 + i));
    state.galleries.push_back(std::move(gallery));
  }
  state.site_profile = {"Someone", "Photos from the road", "https://example.org/"};
  return state;
}

const std::string& large_text() {
  // Written once on first use and kept for every benchmark; value() takes the text out of the
  // writer's result.
  static const std::string text = write_workspace_state(large_workspace()).value();
  return text;
}

void ReadWorkspaceState(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(read_workspace_state(large_text()));
  // Counting the text's size per iteration makes the reader and the nlohmann parse report
  // comparable throughput.
  s.SetBytesProcessed(s.iterations() * static_cast<std::int64_t>(large_text().size()));
}
BENCHMARK(ReadWorkspaceState)->Unit(benchmark::kMillisecond);

void NlohmannParse(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(nlohmann::json::parse(large_text()));
  s.SetBytesProcessed(s.iterations() * static_cast<std::int64_t>(large_text().size()));
}
BENCHMARK(NlohmannParse)->Unit(benchmark::kMillisecond);

void WriteWorkspaceState(benchmark::State& s) {
  // The state is built outside the loop, so only writing is timed; the byte count is the same
  // text's size as for reading.
  const auto state = large_workspace();
  for (auto _ : s) benchmark::DoNotOptimize(write_workspace_state(state));
  s.SetBytesProcessed(s.iterations() * static_cast<std::int64_t>(large_text().size()));
}
BENCHMARK(WriteWorkspaceState)->Unit(benchmark::kMillisecond);

void NlohmannDump(benchmark::State& s) {
  // Parsed once into ordered_json, which keeps keys in the text's order; only dump with an indent
  // of two is timed.
  const auto tree = nlohmann::ordered_json::parse(large_text());
  for (auto _ : s) benchmark::DoNotOptimize(tree.dump(2));
  s.SetBytesProcessed(s.iterations() * static_cast<std::int64_t>(large_text().size()));
}
BENCHMARK(NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
