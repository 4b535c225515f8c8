// What one change to a large gallery costs the stage's rows: taking the
// middle photo out of a gallery of 100,000 and putting it back, the layout
// brought up to date by rejustify (moved in, as the stage keeps it), against
// laying out a gallery of 2,000 from scratch, the cost the change should not
// exceed whatever the gallery's size. Two galleries: one camera's
// landscapes with a portrait every fifth photo (the studio benchmarks'
// gallery; its rows never meet the older ones once a photo is out, so they
// are copied), and varied shapes. Medians of many presses; the machine is
// shared, so the load average is printed beside them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "layout/rejustify.hpp"
#include "support/bench_support.hpp"

namespace {

using namespace tovani;
using Clock = std::chrono::steady_clock;

constexpr float kWidth = 1600, kRowHeight = 215, kGap = 16;  // the stage's rows
constexpr int kPresses = 400;
constexpr double kTarget = 2.0;  // a press at 100,000 against a layout of 2,000

std::vector<float> pattern(std::size_t n) {
  std::vector<float> aspects;
  for (std::size_t i = 0; i < n; ++i) aspects.push_back(i % 5 == 2 ? 2.0F / 3.0F : 1.5F);
  return aspects;
}

std::vector<float> varied(std::size_t n) {
  std::mt19937 engine(5);
  std::vector<float> aspects;
  for (std::size_t i = 0; i < n; ++i) aspects.push_back(0.4F + 2.2F * static_cast<float>(engine() >> 8) / 16777216.0F);
  return aspects;
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Microseconds, median over kPresses.
template <class F>
double timed(F&& press) {
  std::vector<double> times;
  for (int i = 0; i < kPresses; ++i) {
    const auto start = Clock::now();
    press(i);
    times.push_back(bench::seconds_since(start) * 1e6);
  }
  return median(times);
}

double justify_us(const std::vector<float>& aspects) {
  std::size_t rows = 0;
  const double us = timed([&](int) { rows += layout::justify(aspects, kWidth, kRowHeight, kGap).rows.size(); });
  return rows > 0 ? us : 0;
}

double press_us(const std::vector<float>& aspects) {
  const std::size_t middle = aspects.size() / 2;
  std::vector<float> fewer = aspects;
  fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(middle));
  layout::JustifiedLayout kept = layout::justify(aspects, kWidth, kRowHeight, kGap);
  return timed([&](int i) {
    kept = i % 2 == 0 ? layout::rejustify(std::move(kept), fewer, middle, 1, 0, kWidth, kRowHeight, kGap)
                      : layout::rejustify(std::move(kept), aspects, middle, 0, 1, kWidth, kRowHeight, kGap);
  });
}

}  // namespace

int main() {
  bool met = true;
  std::printf("stage rows: a photo taken out of / put back into the middle (median of %d, load %.1f)\n", kPresses,
              bench::load_average());
  struct Gallery {
    const char* name;
    std::vector<float> (*make)(std::size_t);
  };
  for (const Gallery g : {Gallery{"portrait every fifth", pattern}, Gallery{"varied shapes", varied}}) {
    const double small = justify_us(g.make(2'000));
    const std::vector<float> large = g.make(100'000);
    const double whole = justify_us(large);
    const double press = press_us(large);
    const double ratio = press / small;
    met = met && ratio <= kTarget;
    std::printf(
        "  %-22s justify 2,000: %8.1f us   justify 100,000: %8.1f us   rejustify 100,000: %8.1f us"
        "   %.2fx the 2,000 layout (target <= %.1fx)\n",
        g.name, small, whole, press, ratio, kTarget);
  }
  std::printf("%s\n", met ? "target met" : "TARGET MISSED");
  return met ? 0 : 1;
}
