// The whole hosting path against the local Cloudflare: photo folders are
// scanned, the site is built with real previews, deployed, browsed in
// Chromium, redeployed unchanged and changed, bound to a custom domain and
// switched back to the default domain.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "bundle/bundle.hpp"
#include "cache/preview_cache.hpp"
#include "cloudflare/asset_hash.hpp"
#include "cloudflare/deploy.hpp"
#include "cloudflare/domains.hpp"
#include "fake_cloudflare/fake_cloudflare.hpp"
#include "fixtures/pictures.hpp"
#include "fixtures/temp_dir.hpp"
#include "scanner/folder_scanner.hpp"

namespace tovani {
namespace {

namespace fs = std::filesystem;

// Wall-clock seconds since the Unix epoch; the test uses it to give the third gallery a timestamp
// one hour (3600 s) before now.
std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// `status` is what `pclose` returns, a wait status rather than a bare exit code, so 0 means the
// command exited with code 0; `output` holds stdout and stderr together.
struct Outcome {
  int status = 0;
  std::string output;
};

// Runs `command` through the shell, reads its output 511 characters at a time until end of stream,
// and reports status -1 with a fixed message when the pipe cannot be opened.
Outcome run(const std::string& command) {
  Outcome out;
  // Appending `2>&1` merges stderr into the pipe, so a failing command's messages reach the
  // assertion text.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out.output += buffer;
  out.status = pclose(pipe);
  return out;
}

// Each test gets a new fake platform from SetUp. `photos_` is shared: `build` and the test body
// refill it with each scan, and `ids_in` reads whatever the last scan left there.
class HostingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The browser checks run a script that needs these packages, so the test is skipped rather
    // than failed when they are absent.
    if (!fs::exists(TOVANI_SITE_PACKAGES)) GTEST_SKIP() << "the site tests' packages are not installed";
    // Clears proxy variables so that a proxy from the environment cannot carry requests away from
    // the fake's routing.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    // The fake answers for three hosts: the API, the site's default workers.dev name and the
    // custom domain the test binds later.
    fake_ = std::make_unique<testing::FakeCloudflare>(
        std::vector<std::string>{"api.cloudflare.com", "kestrova-gallery.tester.workers.dev", "photos.example.com"});
    // The single zone lets the custom domain find a zone by its parent name when it is attached.
    fake_->set_state({{"serveSites", true}, {"bucketSize", 4}, {"zones", {{{"id", "z1"}, {"name", "example.com"}}}}});
  }

  // Scans the folders and builds the site of `workspace` as the studio does.
  Result<bundle::SiteBundle> build(const model::WorkspaceState& workspace, const cache::PreviewCache& previews) {
    // The scan is stored in `photos_` so that `ids_in` sees the same records the bundle was built
    // from.
    photos_ = scanner::scan_folders(workspace.folders);
    return bundle::build_site_bundle(workspace, photos_, previews);
  }

  // Keeps scan order. Photos without a `rendered_path` are skipped, and only files directly inside
  // `folder` match, not files in subfolders.
  std::vector<std::string> ids_in(const fs::path& folder) const {
    std::vector<std::string> ids;
    for (const auto& p : photos_) {
      if (p.rendered_path && p.rendered_path->parent_path() == folder) ids.push_back(p.id);
    }
    return ids;
  }

  // Hashes of the assets the platform was sent since the log began.
  std::set<std::string> uploaded_hashes() const {
    std::set<std::string> hashes;
    for (const auto& r : fake_->requests()) {
      // Only requests to the asset upload endpoint of account `acc1` count; every other request is
      // ignored.
      if (!r["url"].get<std::string>().starts_with("/client/v4/accounts/acc1/workers/assets/upload")) continue;
      const std::string body = testing::base64_decode(r["bodyBase64"]);
      // Walks the multipart body. The 6 skips the characters of `name="`, and the next 32
      // characters are taken as one asset hash.
      for (std::size_t at = body.find("name=\""); at != std::string::npos; at = body.find("name=\"", at + 1)) {
        hashes.insert(body.substr(at + 6, 32));
      }
    }
    return hashes;
  }

  // Created in SetUp and destroyed with the fixture, so no state or request log carries over
  // between tests.
  std::unique_ptr<testing::FakeCloudflare> fake_;
  std::vector<scanner::PhotoRecord> photos_;
};

TEST_F(HostingEndToEnd, FoldersToALiveSiteAndBack) {
  fixtures::TempDir scratch("e2e");
  const fs::path trip = scratch / "trip";
  const fs::path city = scratch / "city";
  fs::create_directories(trip);
  fs::create_directories(city);
  // Five landscape, portrait, square and wide sizes, so previews and layout see several shapes;
  // the city folder gets three photos of one size.
  const std::vector<std::pair<int, int>> trip_sizes = {{1200, 800}, {800, 1200}, {1000, 1000}, {1600, 900}, {900, 600}};
  for (std::size_t i = 0; i < trip_sizes.size(); ++i) {
    fixtures::write_jpeg(trip / ("trip-" + std::to_string(i) + ".jpg"), trip_sizes[i].first, trip_sizes[i].second);
  }
  for (int i = 0; i < 3; ++i) fixtures::write_jpeg(city / ("city-" + std::to_string(i) + ".jpg"), 1024, 683);

  auto previews = cache::PreviewCache::with_cap_gb(scratch / "cache", 20);
  ASSERT_TRUE(previews) << previews.error().display();
  model::WorkspaceState workspace;
  workspace.folders = {trip, city};
  workspace.site_profile = {"Studio Test", "Light and shade", "mailto:hello@example.com"};
  workspace.signing_secret = "0123456789abcdefghijklmnopqrstuv";
  photos_ = scanner::scan_folders(workspace.folders);
  // 5 trip photos plus 3 city photos.
  ASSERT_EQ(photos_.size(), 8u);
  const auto trip_ids = ids_in(trip);
  const auto city_ids = ids_in(city);
  ASSERT_EQ(trip_ids.size(), 5u);
  model::Gallery open_gallery{"g1", "trip", "Trip", "Five photos", model::Visibility::Public, "", model::Expiry::Never,
                              true, "已发布 · 2026-01-01", std::nullopt, false, trip_ids};
  // The passcode must match the one in the browser plan below, or the private page check cannot
  // open the gallery.
  model::Gallery private_gallery{"g2", "secret", "Secret", "", model::Visibility::Private, "open sesame",
                                 model::Expiry::Never, true, std::nullopt, std::nullopt, false, city_ids};
  // One city photo with a timestamp an hour old; the browser plan lists its slug under `expired`.
  model::Gallery expired_gallery{"g3", "old", "Old", "", model::Visibility::Public, "", model::Expiry::SevenDays,
                                 true, std::nullopt, now_seconds() - 3600, false, {city_ids[0]}};
  workspace.galleries = {open_gallery, private_gallery, expired_gallery};

  // First deploy: every file goes up and the site answers on workers.dev.
  auto site = build(workspace, *previews);
  ASSERT_TRUE(site) << site.error().display();
  // No account id is passed on the first deploy; the account id it returns is reused by every
  // later call. `reused` is 0 because the fake holds nothing yet.
  auto first = cloudflare::deploy_site("test-token", std::nullopt, "", *site, true, fake_->routing());
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_EQ(first->url, "kestrova-gallery.tester.workers.dev");
  EXPECT_EQ(first->reused, 0u);

  // `proxy` lets the browser reach the fake's hosts, and `origin` is the URL the deploy returned.
  const nlohmann::json plan = {
      {"proxy", fake_->proxy_port()},
      {"origin", "https://" + *first->url},
      {"public", {{"slug", "trip"}, {"photos", 5}}},
      {"private", {{"slug", "secret"}, {"passcode", "open sesame"}, {"photos", 3}}},
      {"expired", "old"},
      {"screenshots", TOVANI_SCREENSHOTS},
  };
  // The plan goes in as one single-quoted shell argument; a single quote anywhere in its values
  // would break that quoting.
  const auto browsed = run(std::string(TOVANI_NODE) + " " + TOVANI_BROWSER_CHECKS + " '" + plan.dump() + "'");
  EXPECT_EQ(browsed.status, 0) << browsed.output;
  // Prints the script's log so the browser run is visible in the test output even when it passes.
  std::printf("%s", browsed.output.c_str());

  // Nothing changed: nothing is uploaded.
  fake_->set_state({{"logBodies", true}});
  // Only requests made after this count belong to the unchanged redeploy.
  const auto before_redeploy = fake_->counters()["requests"].get<std::size_t>();
  auto unchanged = cloudflare::deploy_site("test-token", first->account_id, "", *site, true, fake_->routing());
  ASSERT_TRUE(unchanged) << unchanged.error().display();
  EXPECT_EQ(unchanged->uploaded, 0u);
  // Every file of the unchanged bundle must be found on the platform by its hash.
  EXPECT_EQ(unchanged->reused, site->files.size());
  const auto log = fake_->requests();
  for (std::size_t i = before_redeploy; i < log.size(); ++i) {
    EXPECT_FALSE(log[i]["url"].get<std::string>().starts_with("/client/v4/accounts/acc1/workers/assets/upload"));
  }

  // One gallery gains a photo: only its new preview and its page go up.
  std::set<std::string> old_hashes;
  // Hashes of the first bundle, computed the same way as for the upload, over each file's bytes
  // and path.
  for (const auto& f : site->files) old_hashes.insert(cloudflare::compute_cf_asset_hash(f.bytes, f.path));
  fixtures::write_jpeg(trip / "trip-new.jpg", 700, 1000);
  // Rescans so that `ids_in` sees the new file; the gallery's items are then rebuilt from the trip
  // folder, 5 + 1 = 6.
  photos_ = scanner::scan_folders(workspace.folders);
  workspace.galleries[0].items = ids_in(trip);
  ASSERT_EQ(workspace.galleries[0].items.size(), 6u);
  auto changed_site = build(workspace, *previews);
  ASSERT_TRUE(changed_site) << changed_site.error().display();
  std::set<std::string> expected_new;
  std::size_t new_assets = 0;
  for (const auto& f : changed_site->files) {
    const auto hash = cloudflare::compute_cf_asset_hash(f.bytes, f.path);
    // Files whose hash the first deploy already sent are not expected to go up again.
    if (old_hashes.contains(hash)) continue;
    expected_new.insert(hash);
    if (f.path.starts_with("/assets/")) ++new_assets;
  }
  // Only the new photo's preview is a new file under `/assets/`; the gallery page changes too but
  // lies outside that prefix.
  EXPECT_EQ(new_assets, 1u);
  // Clears the log so `uploaded_hashes` sees only this deploy.
  fake_->reset_log();
  auto changed = cloudflare::deploy_site("test-token", first->account_id, "", *changed_site, true, fake_->routing());
  ASSERT_TRUE(changed) << changed.error().display();
  EXPECT_EQ(changed->uploaded, expected_new.size());
  // Set equality: every changed file was uploaded, and nothing already on the platform was sent
  // again.
  EXPECT_EQ(uploaded_hashes(), expected_new);

  // A custom domain: bound, probed live through the Worker, then given up.
  EXPECT_EQ(cloudflare::attach_custom_domain("test-token", first->account_id, "", "Photos.Example.com", fake_->routing()),
            cloudflare::AttachOutcome::live());
  // A client on the fake's routing, so the custom hostname resolves to the fake.
  net::ClientSettings settings;
  settings.routing = fake_->routing();
  net::HttpClient client(settings);
  net::Request request;
  request.url = "https://photos.example.com/g/trip/";
  auto page = client.send(request);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->status, 200);
  // The header ties the answer to the deployed site rather than to some other page on the host.
  EXPECT_EQ(page->header("x-kestrova"), "1");
  EXPECT_EQ(cloudflare::switch_to_default_domain("test-token", first->account_id, "", fake_->routing()),
            cloudflare::SwitchOutcome::switched(1));
  // After the switch, the custom domain no longer serves the site.
  EXPECT_EQ(cloudflare::check_custom_domain("photos.example.com", fake_->routing()), cloudflare::DomainCheck::NotServing);
  request.url = "https://" + *first->url + "/_kva_ping";
  auto ping = client.send(request);
  ASSERT_TRUE(ping) << ping.error();
  // The default hostname still answers its ping with 204 (no content) after the switch.
  EXPECT_EQ(ping->status, 204);
}

}  // namespace
}  // namespace tovani
