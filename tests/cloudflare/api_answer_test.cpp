// Reading answers of the fake API: transport, limits and error texts together.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cloudflare/api.hpp"
#include "fake_cloudflare/fake_cloudflare.hpp"

namespace tovani::cloudflare {
namespace {

using testing::FakeCloudflare;

// One FakeCloudflare serves the whole suite. It is created in SetUpTestSuite and deleted in
// TearDownTestSuite, and SetUp resets it before each test so one test's rules and requests do not
// carry into the next.
class ApiAnswerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The proxy variables are cleared before the fake starts, so the client reaches the fake
    // directly instead of through a proxy taken from the environment.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    fake_ = new FakeCloudflare();
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override { fake_->reset(); }

  static FakeCloudflare* fake_;
};

FakeCloudflare* ApiAnswerTest::fake_ = nullptr;

TEST_F(ApiAnswerTest, CheckedReadingOfFaults) {
  // 460 padding characters push the body past 160 characters. The no-items case then shows the
  // cut: the message keeps only the body's first 160 characters.
  const std::string long_body = R"({"success":false,"padding":")" + std::string(460, 'p') + R"("})";
  struct Case {
    std::string what;
    nlohmann::json rule;
    std::string expected;  // "ok" for success; a text ending in "*" is a prefix
  };
  // A 409 with success true and a 200 with success false both fail, so a read is ok only when a
  // success status and success true come together. A duplicate key, trailing text after the object
  // and the code 9109.0 are parse errors, so error codes must be whole numbers.
  const std::vector<Case> cases = {
      {"envelope with success only", {{"status", 200}, {"body", R"({"success":true})"}}, "ok"},
      {"403 HTML page", {{"status", 403}, {"body", "<html>Forbidden</html>"}}, "HTTP 403 响应解析失败: *"},
      {"two error items",
       {{"status", 400},
        {"json", {{"success", false}, {"errors", {{{"code", 9109}, {"message", "Invalid access token"}}, {{"code", 10000}, {"message", "Authentication error"}}}}}}},
       "[9109] Invalid access token; [10000] Authentication error"},
      {"code 10007", {{"status", 404}, {"body", R"({"success":false,"errors":[{"code":10007,"message":"nope"}]})"}}, "[10007] nope"},
      {"no items, long body", {{"status", 500}, {"body", long_body}}, "HTTP 500: " + long_body.substr(0, 160)},
      {"no items, no text", {{"status", 502}, {"body", R"({"success":false,"errors":null})"}},
       R"(HTTP 502: {"success":false,"errors":null})"},
      {"200 with success false", {{"status", 200}, {"body", R"({"success":false})"}}, R"(HTTP 200: {"success":false})"},
      {"4xx with success true", {{"status", 409}, {"body", R"({"success":true})"}}, R"(HTTP 409: {"success":true})"},
      {"empty 503", {{"status", 503}, {"body", ""}}, "HTTP 503 响应解析失败: *"},
      {"duplicate key", {{"status", 200}, {"body", R"({"success":true,"success":false})"}},
       "HTTP 200 响应解析失败: duplicate field `success`"},
      {"trailing garbage", {{"status", 200}, {"body", R"({"success":true}})"}}, "HTTP 200 响应解析失败: *"},
      {"fractional code", {{"status", 400}, {"body", R"({"success":false,"errors":[{"code":9109.0}]})"}},
       "HTTP 400 响应解析失败: *"},
      {"invalid UTF-8", {{"status", 200}, {"bodyBase64", "eyJzdWNjZXNzIjp0cnVlLCJ4Ijoi/yJ9"}},
       "读取响应失败: response body is not valid UTF-8"},
      {"over 10 MiB", {{"status", 200}, {"bodyBytes", net::kMaxBodyBytes + 10}},
       "读取响应失败: response body is larger than 10485760 bytes"},
  };
  auto client = make_api_client(fake_->routing());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json rule = c.rule;
    rule["path"] = "/client/v4/fault";
    // Each rule answers once, so the next case's rule on the same path is the one that answers
    // next.
    rule["times"] = 1;
    fake_->add_rule(rule);
    // The last argument is the prefix put before transport failures. send_api fails only on
    // transport problems, so the 403, 500 and 503 answers all reach read_envelope_checked, which
    // judges them.
    auto response = send_api(client, api_request("GET", api_base() + "/fault", bearer("test-token")), "网络请求失败: ");
    ASSERT_TRUE(response) << response.error();
    auto read = read_envelope_checked(*response);
    if (c.expected == "ok") {
      EXPECT_TRUE(read) << read.error();
    } else if (c.expected.ends_with("*")) {
      ASSERT_FALSE(read);
      const std::string prefix = c.expected.substr(0, c.expected.size() - 1);
      // A prefix case must carry detail from the reader after the prefix.
      EXPECT_TRUE(read.error().starts_with(prefix)) << read.error();
      EXPECT_GT(read.error().size(), prefix.size()) << read.error();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.expected);
    }
  }
}

// Unlike the checked read, read_envelope accepts a well-formed error answer and leaves its
// classification to the caller. Under status 400, code 10000 counts as a permission error and
// 10007 as not found.
TEST_F(ApiAnswerTest, ClassificationComesFromTheAnswer) {
  fake_->add_rule({{"path", "/client/v4/auth"}, {"status", 400},
                   {"body", R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})"}});
  fake_->add_rule({{"path", "/client/v4/gone"}, {"status", 400},
                   {"body", R"({"success":false,"errors":[{"code":10007,"message":"not found"}]})"}});
  auto client = make_api_client(fake_->routing());
  auto auth = read_envelope(*send_api(client, api_request("GET", api_base() + "/auth", bearer("t")), ""));
  ASSERT_TRUE(auth) << auth.error();
  EXPECT_FALSE(auth->succeeded());
  EXPECT_TRUE(auth->permission_error());
  EXPECT_FALSE(auth->not_found_error());
  auto gone = read_envelope(*send_api(client, api_request("GET", api_base() + "/gone", bearer("t")), ""));
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(gone->permission_error());
  EXPECT_TRUE(gone->not_found_error());
}

TEST_F(ApiAnswerTest, TransportFailuresCarryTheCallsPrefix) {
  // The fake redirects this path to itself, so the client keeps following redirects until its
  // limit and then fails with a transport error.
  fake_->add_rule({{"path", "/client/v4/loop"}, {"status", 302}, {"headers", {{"location", "/client/v4/loop"}}}});
  auto client = make_api_client(fake_->routing());
  auto loop = send_api(client, api_request("GET", api_base() + "/loop", bearer("t")), "网络请求失败: ");
  ASSERT_FALSE(loop);
  EXPECT_TRUE(loop.error().starts_with("网络请求失败: ")) << loop.error();
  // Eleven requests show that the client follows ten redirects and gives up on the next one.
  EXPECT_EQ(fake_->requests().size(), 11u);  // the first request and ten redirects
}

TEST_F(ApiAnswerTest, TypedReadOfTheAccountsAnswer) {
  auto client = make_api_client(fake_->routing());
  auto response = send_api(client, api_request("GET", api_base() + "/accounts?per_page=5", bearer("test-token")), "");
  ASSERT_TRUE(response) << response.error();
  // The result has two levels: the outer one fails on a bad answer, and the inner value can be
  // empty. Both are checked before indexing.
  auto accounts = read_answer_checked<std::vector<AccountItem>>(
      *response, json::list(json::Reader<AccountItem>(account_item_record())));
  ASSERT_TRUE(accounts) << accounts.error();
  ASSERT_TRUE(*accounts);
  ASSERT_EQ((*accounts)->size(), 1u);
  EXPECT_EQ((**accounts)[0].id, "acc1");

  // With a wrong token send_api still succeeds, because the refusal is inside the envelope. The
  // unchecked read here lets its classification and error text be inspected.
  auto refused = send_api(client, api_request("GET", api_base() + "/accounts?per_page=5", bearer("wrong")), "");
  ASSERT_TRUE(refused);
  auto answer = read_envelope(*refused);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->permission_error());
  EXPECT_EQ(answer->error_text(), "[9109] Invalid access token");
}

}  // namespace
}  // namespace tovani::cloudflare
