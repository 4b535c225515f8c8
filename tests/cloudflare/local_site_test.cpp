// The local Cloudflare end to end: a deployed script runs in the Workers
// runtime and answers on its workers.dev host and on a bound custom domain.
#include <filesystem>

#include "cloudflare/account.hpp"
#include "cloudflare/api.hpp"
#include "cloudflare/asset_hash.hpp"
#include "cloudflare/deploy.hpp"
#include "cloudflare/domains.hpp"
#include "fake_api_fixture.hpp"

namespace tovani::cloudflare {
namespace {

// A small Worker in the published site's manner: the probe answers itself,
// everything else comes from the static assets.
constexpr std::string_view kWorker = R"(export default {
  async fetch(request, env) {
    const url = new URL(request.url);
    if (url.pathname === "/_kva_ping") return new Response(null, { status: 204, headers: { "X-Kestrova": "1" } });
    if (url.pathname === "/hello") return new Response("hello from " + url.hostname, { headers: { "X-Kestrova": "1" } });
    return env.ASSETS.fetch(request);
  },
};
)";

class LocalSiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    fake_ = new testing::FakeCloudflare({"api.cloudflare.com", "kestrova-gallery.tester.workers.dev", "photos.example.com"});
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override {
    if (!std::filesystem::exists(TOVANI_MINIFLARE_DIR)) GTEST_SKIP() << "the site tests' packages are not installed";
    fake_->reset();
    fake_->set_state({{"serveSites", true}, {"zones", {{{"id", "z1"}, {"name", "example.com"}}}}});
  }

  static net::Response get(const std::string& url) {
    net::ClientSettings settings;
    settings.routing = fake_->routing();
    net::HttpClient client(settings);
    net::Request request;
    request.url = url;
    auto response = client.send(request);
    EXPECT_TRUE(response) << response.error();
    return response ? *response : net::Response{};
  }

  static testing::FakeCloudflare* fake_;
};

testing::FakeCloudflare* LocalSiteTest::fake_ = nullptr;

TEST_F(LocalSiteTest, DeployServeBindAndSwitchBack) {
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(5000, '\x42');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"/style.css", "body{margin:0}"}, {"/gallery.js", "console.log(1)"}, {"/notes", "plain"},
      {"/assets/0123456789abcdef.jpg", jpeg}};
  std::vector<SiteFileRef> refs;
  for (const auto& [path, bytes] : files) refs.push_back({path, bytes, compute_cf_asset_hash(bytes, path)});

  auto deployed = deploy_files("test-token", std::nullopt, "", refs, kWorker, true, fake_->routing());
  ASSERT_TRUE(deployed) << deployed.error().display();
  ASSERT_EQ(deployed->url, "kestrova-gallery.tester.workers.dev");

  const std::string site = "https://" + *deployed->url;
  // Each file comes back with the content type it was uploaded with.
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    auto served = get(site + path);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, bytes);
    EXPECT_EQ(served.header("content-type"), content_type_for_path(path));
  }
  EXPECT_EQ(get(site + "/hello").body, "hello from kestrova-gallery.tester.workers.dev");

  // Bound: the probe reaches the Worker through the custom domain.
  EXPECT_EQ(attach_custom_domain("test-token", deployed->account_id, "", "https://Photos.Example.com/", fake_->routing()),
            AttachOutcome::live());
  EXPECT_EQ(get("https://photos.example.com/hello").body, "hello from photos.example.com");
  EXPECT_EQ(get(site + "/hello").status, 404);  // the default route is off now

  // Back to the default domain: the custom domain no longer serves the site.
  EXPECT_EQ(switch_to_default_domain("test-token", deployed->account_id, "", fake_->routing()), SwitchOutcome::switched(1));
  EXPECT_EQ(check_custom_domain("photos.example.com", fake_->routing()), DomainCheck::NotServing);
  EXPECT_EQ(get(site + "/hello").status, 200);

  // A redeploy with nothing changed sends no asset.
  const auto before = fake_->counters()["requests"].get<int>();
  auto again = deploy_files("test-token", deployed->account_id, "", refs, kWorker, true, fake_->routing());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->uploaded, 0u);
  EXPECT_EQ(again->reused, files.size());
  const auto log = fake_->requests();
  for (std::size_t i = static_cast<std::size_t>(before); i < log.size(); ++i) {
    EXPECT_FALSE(log[i]["url"].get<std::string>().starts_with("/client/v4/accounts/acc1/workers/assets/upload"));
  }
  EXPECT_EQ(get(site + "/assets/0123456789abcdef.jpg").body, jpeg);
}

}  // namespace
}  // namespace tovani::cloudflare
