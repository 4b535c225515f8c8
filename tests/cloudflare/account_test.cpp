/*
 * Checks verify_token against the fake Cloudflare API from FakeApiTest. It trims the token, lists
 * accounts with one GET, takes the first account, then asks for that account's workers subdomain
 * with a second GET. If the subdomain is missing, blank, unreadable or lost to a dropped
 * connection, the subdomain is left out and the call still succeeds. Problems with the token or
 * the accounts answer come back as a Cloudflare error, whose display text is compared whole or by
 * prefix. Each table case resets the fake before it sets its own state or rule.
 */
#include "cloudflare/account.hpp"

#include "fake_api_fixture.hpp"

namespace tovani::cloudflare {
namespace {

// Adds no members: fake_, routing, calls and header_of all come from FakeApiTest.
class VerifyTokenTest : public FakeApiTest {};

TEST_F(VerifyTokenTest, FindsTheFirstAccountAndItsSubdomain) {
  // Two accounts are offered but only acc1, the first, is used. Its subdomain is stored with
  // spaces around it and a trailing newline, which verify_token trims to alice.
  fake_->set_state({{"accounts", {{{"id", "acc1"}, {"name", "Main"}}, {{"id", "acc2"}, {"name", "Other"}}}},
                    {"subdomains", {{"acc1", "  alice \n"}}}});
  // The token has leading spaces and a trailing newline; the header check below shows they are
  // trimmed before the token is sent.
  auto info = verify_token("  test-token\n", routing());
  ASSERT_TRUE(info) << info.error().display();
  EXPECT_EQ(info->account_id, "acc1");
  EXPECT_EQ(info->account_name, "Main");
  EXPECT_EQ(info->subdomain, "alice");
  // Exactly two requests, in this order: the accounts list asks for at most five with per_page=5,
  // and the subdomain call puts the first account's id in its path.
  EXPECT_EQ(calls(), (std::vector<std::string>{"GET /client/v4/accounts?per_page=5",
                                               "GET /client/v4/accounts/acc1/workers/subdomain"}));
  for (const auto& request : fake_->requests()) EXPECT_EQ(header_of(request, "authorization"), "Bearer test-token");
}

TEST_F(VerifyTokenTest, SubdomainProblemsLeaveItOut) {
  struct Case {
    std::string what;
    nlohmann::json rule;  // for the subdomain call; null: the fake's own answer
    nlohmann::json state;
  };
  // A null rule lets the fake answer from its state. Otherwise the rule is bound to acc1's
  // subdomain path only, so the accounts call keeps the fake's own answer.
  const std::vector<Case> cases = {
      {"no subdomain (404)", nullptr, {{"subdomains", nlohmann::json::object()}}},
      {"blank subdomain", nullptr, {{"subdomains", {{"acc1", "  "}}}}},
      {"result without the key", {{"status", 200}, {"body", R"({"success":true,"result":{}})"}}, {}},
      {"not JSON", {{"status", 200}, {"body", "<html>"}}, {}},
      {"connection dropped", {{"destroy", true}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    // An empty state keeps whatever the reset fake starts with.
    if (!c.state.empty()) fake_->set_state(c.state);
    if (!c.rule.is_null()) {
      auto rule = c.rule;
      rule["path"] = "/client/v4/accounts/acc1/workers/subdomain";
      fake_->add_rule(rule);
    }
    auto info = verify_token("test-token", routing());
    ASSERT_TRUE(info) << info.error().display();
    // A subdomain problem gives success with no subdomain, not an error.
    EXPECT_FALSE(info->subdomain);
  }
}

TEST_F(VerifyTokenTest, Failures) {
  struct Case {
    std::string what;
    std::string token;
    nlohmann::json rule;  // for the accounts call; null: the fake's own answer
    std::string expected;  // display text; ending in "*": a prefix
  };
  // In the blank-account-id case the id is spaces, an ideographic space and a tab, so it counts as
  // empty even though acc2 follows with a real id: only the first account is looked at. A token
  // holding CR LF is refused before sending, with the network-failure text naming the
  // Authorization header.
  const std::vector<Case> cases = {
      {"blank token", " \t ", nullptr, "Cloudflare API 错误: API Token 不能为空"},
      {"wrong token", "nope", nullptr, "Cloudflare API 错误: [9109] Invalid access token"},
      {"no account", "test-token", {{"status", 200}, {"body", R"({"success":true,"result":[]})"}},
       "Cloudflare API 错误: 未找到可访问的 Cloudflare 账户，请检查 Token 权限"},
      {"empty account id", "test-token", {{"status", 200}, {"body", R"({"success":true,"result":[{"id":""}]})"}},
       "Cloudflare API 错误: Cloudflare 返回的账户 ID 为空，请检查 Token 权限"},
      {"blank account id", "test-token",
       {{"status", 200}, {"body", R"({"success":true,"result":[{"id":" \u3000\t","name":"x"},{"id":"acc2"}]})"}},
       "Cloudflare API 错误: Cloudflare 返回的账户 ID 为空，请检查 Token 权限"},
      {"no result", "test-token", {{"status", 200}, {"body", R"({"success":true,"result":null})"}},
       "Cloudflare API 错误: Cloudflare 返回结果为空"},
      {"HTML error page", "test-token", {{"status", 403}, {"body", "<html>denied</html>"}},
       "Cloudflare API 错误: HTTP 403 响应解析失败: *"},
      {"account without id", "test-token", {{"status", 200}, {"body", R"({"success":true,"result":[{"name":"x"}]})"}},
       "Cloudflare API 错误: HTTP 200 响应解析失败: missing field `id`"},
      {"plain 500", "test-token", {{"status", 500}, {"body", "upstream down"}}, "Cloudflare API 错误: HTTP 500 响应解析失败: *"},
      {"connection dropped", "test-token", {{"destroy", true}}, "Cloudflare API 错误: 网络请求失败: *"},
      {"line break inside the token", "tok\r\nX-Injected: yes", nullptr,
       "Cloudflare API 错误: 网络请求失败: request header Authorization holds a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    if (!c.rule.is_null()) {
      auto rule = c.rule;
      rule["path"] = "/client/v4/accounts?per_page=5";
      fake_->add_rule(rule);
    }
    auto info = verify_token(c.token, routing());
    ASSERT_FALSE(info);
    // Every failure here, transport ones included, is a CoreError::Cloudflare; only the display
    // text tells them apart.
    ASSERT_TRUE(info.error().is<CoreError::Cloudflare>());
    const std::string shown = info.error().display();
    if (c.expected.ends_with("*")) {
      const std::string prefix = c.expected.substr(0, c.expected.size() - 1);
      // The text must also run past the prefix, so some detail follows it.
      EXPECT_TRUE(shown.starts_with(prefix) && shown.size() > prefix.size()) << shown;
    } else {
      EXPECT_EQ(shown, c.expected);
    }
  }
  // Neither the blank token nor the one with a line break went anywhere.
  fake_->reset();
  (void)verify_token("  ", routing());
  (void)verify_token("tok\r\nX-Injected: yes", routing());
  // The request log was just reset, so an empty calls() shows both tokens were refused before any
  // request went out.
  EXPECT_TRUE(calls().empty());
}

TEST_F(VerifyTokenTest, AccountWithoutName) {
  fake_->set_state({{"accounts", {{{"id", "acc1"}}}}});
  auto info = verify_token("test-token", routing());
  ASSERT_TRUE(info) << info.error().display();
  // A missing name becomes an empty string, while a missing id fails the whole call (see the
  // Failures cases).
  EXPECT_EQ(info->account_name, "");
}

TEST(DefaultDomainUrl, Format) { EXPECT_EQ(default_domain_url("gallery", "alice"), "gallery.alice.workers.dev"); }

}  // namespace
}  // namespace tovani::cloudflare
