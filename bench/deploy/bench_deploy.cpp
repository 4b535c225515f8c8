// Deploys a site of 2,000 assets to the local fake Cloudflare: the first
// deploy sends every asset, a redeploy with nothing changed sends none.
// The baseline is the curl command line posting the same asset bytes (as
// Base64, like the deploy) to the same server in one multipart request. The
// fake checks every uploaded part against its BLAKE3 hash (some 0.4 s of the
// first deploy at this size); the baseline's request is not checked.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "cloudflare/asset_hash.hpp"
#include "cloudflare/deploy.hpp"
#include "fake_cloudflare/fake_cloudflare.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Two small files, the stylesheet and the script, are added beside these assets, so each deploy
// sends 2,002 files.
constexpr std::size_t kAssets = 2000;
// 2,000 assets of 24,576 bytes are 49,152,000 raw bytes; their Base64 is 4/3 of that, 65,536,000
// bytes, the size of the curl baseline's file.
constexpr std::size_t kAssetBytes = 24 * 1024;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fake's counter only grows, so each step reads it before and after and subtracts.
std::uint64_t bytes_received(tovani::testing::FakeCloudflare& fake) {
  return fake.counters()["bytesReceived"].get<std::uint64_t>();
}

}  // namespace

int main() {
  using namespace tovani;
  // Drops proxy settings from the environment so that the deploy's requests and curl's reach the
  // local fake directly.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  testing::FakeCloudflare fake;
  fake.set_state({{"bucketSize", 50}, {"logBodies", false}});

  // A fixed seed makes every run produce the same asset bytes, and therefore the same hashes and
  // sizes.
  std::mt19937_64 random(42);
  std::vector<std::pair<std::string, std::string>> files;
  files.push_back({"/style.css", "body{margin:0}"});
  files.push_back({"/gallery.js", "console.log('gallery')"});
  for (std::size_t i = 0; i < kAssets; ++i) {
    std::string bytes(kAssetBytes, '\0');
    for (auto& c : bytes) c = static_cast<char>(random() & 0xFF);
    char name[64];
    // The index in 16 hex digits keeps every name distinct; for example, i = 255 gives
    // "/assets/00000000000000ff.jpg".
    std::snprintf(name, sizeof name, "/assets/%016zx.jpg", i);
    files.push_back({name, std::move(bytes)});
  }
  std::vector<cloudflare::SiteFileRef> refs;
  // Each asset's hash is computed from both its bytes and its path, once, before timing starts, so
  // hashing is not in either deploy's time.
  for (const auto& [path, bytes] : files) refs.push_back({path, bytes, cloudflare::compute_cf_asset_hash(bytes, path)});
  const std::string worker = "export default { async fetch() { return new Response('ok'); } };";

  auto start = Clock::now();
  auto first = cloudflare::deploy_files("test-token", "acc1", "bench", refs, worker, true, fake.routing());
  const double first_seconds = seconds_since(start);
  const std::uint64_t first_bytes = bytes_received(fake);
  if (!first) {
    std::fprintf(stderr, "first deploy failed: %s\n", first.error().display().c_str());
    return 1;
  }

  start = Clock::now();
  // Same refs and same fake as the first deploy. Its bytes are the counter's growth since the
  // first deploy ended.
  auto again = cloudflare::deploy_files("test-token", "acc1", "bench", refs, worker, true, fake.routing());
  const double again_seconds = seconds_since(start);
  const std::uint64_t again_bytes = bytes_received(fake) - first_bytes;
  if (!again) {
    std::fprintf(stderr, "redeploy failed: %s\n", again.error().display().c_str());
    return 1;
  }

  // Baseline: curl posting the same Base64 asset bytes once.
  char dir[] = "/tmp/tovani-bench-deploy-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string body_file = std::string(dir) + "/assets.b64";
  {
    std::ofstream out(body_file, std::ios::binary);
    // Starts at 2 to skip the stylesheet and script, so curl sends only the 2,000 assets, their
    // Base64 strings joined with nothing between them.
    for (std::size_t i = 2; i < files.size(); ++i) out << cloudflare::base64_encode(files[i].second);
  }
  // --connect-to sends the api.cloudflare.com name to the fake's local port while TLS still checks
  // that host name against the fake's CA file.
  const std::string command = std::string(TOVANI_CURL) + " -s -o /dev/null --cacert " + fake.ca_file() +
                              " --connect-to api.cloudflare.com::127.0.0.1:" + std::to_string(fake.port()) +
                              " -F assets=@" + body_file + " https://api.cloudflare.com/client/v4/baseline";
  // The counter is read just before curl runs, so curl_bytes counts only its own request.
  const std::uint64_t before_curl = bytes_received(fake);
  start = Clock::now();
  const int rc = std::system(command.c_str());
  const double curl_seconds = seconds_since(start);
  const std::uint64_t curl_bytes = bytes_received(fake) - before_curl;
  std::remove(body_file.c_str());
  rmdir(dir);
  // A failed curl ends the run with status 1 and prints nothing, after the temporary file and
  // folder are removed.
  if (rc != 0) return 1;

  std::printf("deploy of %zu assets of %zu KiB (buckets of 50) to the local fake Cloudflare\n", kAssets,
              kAssetBytes / 1024);
  std::printf("  first deploy:      %7.3f s  %11llu bytes sent  uploaded %llu, reused %llu\n", first_seconds,
              static_cast<unsigned long long>(first_bytes), static_cast<unsigned long long>(first->uploaded),
              static_cast<unsigned long long>(first->reused));
  std::printf("  no-change redeploy:%7.3f s  %11llu bytes sent  uploaded %llu, reused %llu\n", again_seconds,
              static_cast<unsigned long long>(again_bytes), static_cast<unsigned long long>(again->uploaded),
              static_cast<unsigned long long>(again->reused));
  std::printf("  curl, same Base64 bytes in one POST: %7.3f s  %11llu bytes sent\n", curl_seconds,
              static_cast<unsigned long long>(curl_bytes));
  // A time ratio above 1 means the first deploy took longer than the single curl POST of the same
  // Base64 bytes.
  std::printf("  first deploy / curl: %.2fx time, %.3fx bytes\n", first_seconds / curl_seconds,
              static_cast<double>(first_bytes) / static_cast<double>(curl_bytes));
  std::printf("  redeploy / first deploy: %.3fx time, %.5fx bytes\n", again_seconds / first_seconds,
              static_cast<double>(again_bytes) / static_cast<double>(first_bytes));
  return 0;
}
