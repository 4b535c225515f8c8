// Deploys over a link that is slow, stalls, or loses the answer to a request
// the platform applied: through the local Cloudflare's pacing relay and its
// apply-then-drop fault.
#include <algorithm>
#include <future>

#include "cloudflare/asset_hash.hpp"
#include "cloudflare/deploy.hpp"
#include "fake_api_fixture.hpp"

namespace tovani::cloudflare {
namespace {

constexpr long kRelayBytesPerSecond = 160 * 1024;

// Bytes that no layer can squeeze: the relay moves what was sent.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

class DeployLinkTest : public FakeApiTest {
 protected:
  void SetUp() override {
    FakeApiTest::SetUp();
    files_.clear();
    files_.push_back({"/style.css", "body{margin:0}"});
    for (std::uint32_t i = 0; i < 4; ++i) files_.push_back({"/assets/" + std::to_string(i) + ".jpg", noise(96 * 1024, i + 1)});
  }

  Result<DeployResult> deploy(const net::Routing& routing, const ApiLimits& limits = {}) const {
    std::vector<SiteFileRef> refs;
    for (const auto& [path, bytes] : files_) refs.push_back({path, bytes, compute_cf_asset_hash(bytes, path)});
    return deploy_files("test-token", "acc1", "kestrova-gallery", refs, worker_, false, routing, limits);
  }

  // A deploy that a missing bound would leave waiting for ever: past the
  // test's own bound the fake drops every relayed connection, so the deploy
  // returns and the test fails instead of hanging.
  Result<DeployResult> deploy_bounded(const net::Routing& routing, const ApiLimits& limits) const {
    auto running = std::async(std::launch::async, [&] { return deploy(routing, limits); });
    if (running.wait_for(std::chrono::seconds(45)) != std::future_status::ready) {
      ADD_FAILURE() << "the deploy outlived the test's bound";
      fake_->release_held();
      fake_->reset();
    }
    return running.get();
  }

  static std::size_t count_of(const std::string& call) {
    const auto all = calls();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
  }

  static std::string message_of(const Result<DeployResult>& result) {
    if (result) return "<deployed>";
    const auto* cloudflare = result.error().get_if<CoreError::Cloudflare>();
    return cloudflare != nullptr ? cloudflare->message : result.error().display();
  }

  std::vector<std::pair<std::string, std::string>> files_;
  std::string worker_ = "export default { fetch() { return new Response('hi'); } };";
};

const std::string kSession = "POST /client/v4/accounts/acc1/workers/scripts/kestrova-gallery/assets-upload-session";
const std::string kBucket = "POST /client/v4/accounts/acc1/workers/assets/upload?base64=true";
const std::string kScript = "PUT /client/v4/accounts/acc1/workers/scripts/kestrova-gallery";

// Each bucket takes longer through the relay than a whole call may last; a
// limit on the whole upload call would fail every one, and every retry alike.
TEST_F(DeployLinkTest, ASlowLinkPublishes) {
  fake_->set_link({{"bytesPerSecond", kRelayBytesPerSecond}});
  const ApiLimits limits{std::chrono::seconds(1), std::chrono::seconds(2)};
  auto result = deploy(fake_->relay_routing(), limits);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->uploaded, 5u);
  EXPECT_TRUE(fake_->state()["scripts"].contains("kestrova-gallery"));
  // The largest bucket really was more than the relay moves within one
  // whole-call limit, and it did go through the relay.
  std::uint64_t largest = 0;
  for (const auto& r : fake_->requests()) largest = std::max(largest, r["bodyLength"].get<std::uint64_t>());
  EXPECT_GT(largest, static_cast<std::uint64_t>(kRelayBytesPerSecond));
  EXPECT_GT(fake_->counters()["relayed"].get<std::uint64_t>(), 4u * 128 * 1024);
}

// A batch of ordinary photos takes many times the stall window to cross a
// slow link. The system takes the whole batch into its send buffers at once
// and drains them at the link's pace: counted as it went into the buffers,
// the upload would look stalled for the whole drain and fail every time. The
// shipped limits ask for 1024 B/s over 60 s and fail a 2 KB/s link on any
// batch whose buffered rest takes longer than a minute to drain; here the
// same rates and times are scaled to seconds: a link twice the minimum rate,
// a batch that takes five windows to cross it.
TEST_F(DeployLinkTest, ABatchOfPhotosPublishesOverALinkTwiceTheMinimumRate) {
  constexpr long kLinkBytesPerSecond = 128 * 1024;
  files_.resize(1);
  for (std::uint32_t i = 0; i < 3; ++i)
    files_.push_back({"/assets/" + std::to_string(i) + ".jpg", noise(320 * 1024, i + 7)});
  fake_->set_link({{"bytesPerSecond", kLinkBytesPerSecond}});
  const ApiLimits limits{std::chrono::seconds(1), std::chrono::seconds(2), kLinkBytesPerSecond / 2};
  auto result = deploy_bounded(fake_->relay_routing(), limits);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->uploaded, 4u);
  EXPECT_TRUE(fake_->state()["scripts"].contains("kestrova-gallery"));
  std::uint64_t largest = 0;
  for (const auto& r : fake_->requests()) largest = std::max(largest, r["bodyLength"].get<std::uint64_t>());
  EXPECT_GT(largest, 5u * 2 * kLinkBytesPerSecond);
}

TEST_F(DeployLinkTest, AStalledLinkFailsAfterTheWindowAndSaysSo) {
  // Past the connections' handshakes and the session call, inside the first bucket.
  constexpr std::uint64_t kStallAfter = 96 * 1024;
  fake_->set_link({{"stallAfter", kStallAfter}});
  // A whole-call limit far beyond the test's bound: only the progress bound can end the upload.
  const ApiLimits limits{std::chrono::minutes(10), std::chrono::seconds(2)};
  auto result = deploy_bounded(fake_->relay_routing(), limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(message_of(result), "上传资源分片失败: 上传速度过慢: 连续 2 秒每秒传输不足 1024 字节，请检查网络连接");
  EXPECT_EQ(fake_->counters()["relayed"], kStallAfter);
  EXPECT_EQ(count_of(kBucket), 0u);  // the fake never received a bucket whole
  EXPECT_EQ(count_of(kScript), 0u);
}

// An upload-session answer that begins at once and then trickles for ever,
// fast enough for the progress bound: the call's timeout ends it, counted
// from the answer's start, instead of the size limit after hours.
TEST_F(DeployLinkTest, ASessionAnswerThatNeverEndsFailsAfterTheCallsTimeout) {
  fake_->add_rule({{"path", kSession.substr(kSession.find(' ') + 1)},
                   {"status", 200},
                   {"trickle", 4096},
                   {"body", R"({"success":true,"result":)"}});
  auto result = deploy_bounded(routing(), ApiLimits{std::chrono::seconds(2), std::chrono::seconds(1)});
  ASSERT_FALSE(result);
  EXPECT_TRUE(message_of(result).starts_with("读取响应失败: Operation timed out after ")) << message_of(result);
  EXPECT_EQ(count_of(kBucket), 0u);
}

// The platform applies the script upload, and the answer is lost with the
// connection. The studio may not call that a failure, nor send the upload
// again (its completion token is spent: the repeat would be refused and the
// live site reported as failed); the next publish starts a fresh session.
TEST_F(DeployLinkTest, AnAppliedScriptUploadWhoseAnswerIsLost) {
  fake_->add_rule({{"method", "PUT"}, {"path", "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery"}, {"times", 1},
                   {"applyThenDrop", true}});
  auto lost = deploy(routing());
  ASSERT_FALSE(lost);
  EXPECT_TRUE(message_of(lost).starts_with(
      "部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: "))
      << message_of(lost);
  EXPECT_EQ(count_of(kScript), 1u);
  EXPECT_TRUE(fake_->state()["scripts"].contains("kestrova-gallery"));

  fake_->reset_log();
  auto again = deploy(routing());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->uploaded, 0u);
  EXPECT_EQ(calls(), (std::vector<std::string>{"GET /client/v4/accounts/acc1/workers/subdomain", kSession, kScript}));
}

// The platform applies the script upload and a gateway in front of it
// answers 502 or 504 with a page of its own: as unknown as a lost answer.
TEST_F(DeployLinkTest, AnAppliedScriptUploadAnsweredByAGateway) {
  for (const int status : {502, 504}) {
    SCOPED_TRACE(status);
    fake_->reset();
    fake_->add_rule({{"method", "PUT"},
                     {"path", "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery"},
                     {"times", 1},
                     {"applyThenStatus", status},
                     {"body", "<html><h1>Gateway</h1></html>"}});
    auto lost = deploy(routing());
    ASSERT_FALSE(lost);
    EXPECT_EQ(message_of(lost),
              "部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: HTTP " +
                  std::to_string(status) + ": <html><h1>Gateway</h1></html>");
    const auto* failure = lost.error().get_if<CoreError::Cloudflare>();
    EXPECT_TRUE(failure != nullptr && failure->outcome_unknown);
    EXPECT_TRUE(fake_->state()["scripts"].contains("kestrova-gallery")) << "the platform did apply it";
  }
}

// An answer whose status arrived but whose body broke off: whether the
// platform took the script is no clearer than without any answer.
TEST_F(DeployLinkTest, AScriptUploadWhoseAnswerBreaksOff) {
  fake_->add_rule({{"method", "PUT"}, {"path", "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery"},
                   {"status", 200}, {"hold", "body"}, {"body", R"({"success":true)"}});
  auto broken = deploy_bounded(routing(), ApiLimits{std::chrono::minutes(10), std::chrono::seconds(2)});
  ASSERT_FALSE(broken);
  EXPECT_EQ(message_of(broken),
            "部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: "
            "上传速度过慢: 连续 2 秒每秒传输不足 1024 字节，请检查网络连接");
}

// A bucket the platform stored but whose answer is lost: the deploy stops
// there, with the site as it was, and the next one sends only what is missing.
TEST_F(DeployLinkTest, AnAppliedBucketWhoseAnswerIsLost) {
  fake_->add_rule({{"method", "POST"}, {"pathPrefix", "/client/v4/accounts/acc1/workers/assets/upload"}, {"times", 1},
                   {"applyThenDrop", true}});
  auto lost = deploy(routing());
  ASSERT_FALSE(lost);
  EXPECT_TRUE(message_of(lost).starts_with("上传资源分片失败: ")) << message_of(lost);
  EXPECT_EQ(count_of(kBucket), 1u);
  EXPECT_TRUE(fake_->state()["scripts"].empty());

  fake_->reset_log();
  auto again = deploy(routing());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->uploaded, 2u);  // five files, buckets of three: the first bucket stayed stored
  EXPECT_EQ(count_of(kSession), 1u);
  EXPECT_TRUE(fake_->state()["scripts"].contains("kestrova-gallery"));
}

}  // namespace
}  // namespace tovani::cloudflare
