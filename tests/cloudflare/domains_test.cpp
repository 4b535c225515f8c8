/*
 * Drives attach_custom_domain, detach_other_domains, switch_to_default_domain and
 * check_custom_domain against the shared fake Cloudflare. Each test seeds the fake's state and may
 * add canned answer rules. It then checks both the returned outcome and the exact request log the
 * fake recorded. The table-driven tests reset the fake for every case, so one case's rule and
 * calls cannot affect the next. The attach path pinned down here is: account lookup, zone listing,
 * bind, listing and deleting the script's stale bindings, switching the default route off, and an
 * unauthenticated probe of the new host.
 */
#include "cloudflare/domains.hpp"

#include "cloudflare/api.hpp"
#include "fake_api_fixture.hpp"

namespace tovani::cloudflare {
namespace {

// Adds helpers that build a known account and read back which hostnames the fake holds bound.
class DomainsTest : public FakeApiTest {
 protected:
  // An account with zones, a deployed script and domains bound to it.
  static void seed(const nlohmann::json& domains = nlohmann::json::array()) {
    // Later calls in these tests set only serving or scripts and still find the zones, so keys not
    // named here stay. z-noname has no name and can match no host. z-pending is not active, and
    // the zones query asks for status=active.
    fake_->set_state({
        {"zones",
         {{{"id", "z-com"}, {"name", "example.com"}},
          {{"id", "z-photos"}, {"name", "photos.example.com"}},
          {{"id", "z-org"}, {"name", "example.org"}},
          {{"id", "z-noname"}},
          {{"id", "z-pending"}, {"name", "pending.net"}, {"status", "pending"}}}},
        {"scripts", {{"kestrova-gallery", {{"account", "acc1"}}}}},
        {"domains", domains},
    });
  }
  // One binding record in the fake's stored form. zone_id is the constant "z", which no test reads
  // back for seeded bindings.
  static nlohmann::json domain(const std::string& id, const std::string& host, const std::string& service) {
    return {{"id", id}, {"hostname", host}, {"service", service}, {"zone_id", "z"}, {"environment", "production"}};
  }
  // Hostnames in stored order. Comparisons therefore also check that removals keep the survivors'
  // order and that a new binding is appended at the end.
  static std::vector<std::string> bound_hosts() {
    std::vector<std::string> hosts;
    const auto state = fake_->state();
    for (const auto& d : state["domains"]) hosts.push_back(d["hostname"]);
    return hosts;
  }
};

// The inputs are a padded token, no stored account, a blank script name and a host with scheme,
// mixed case, trailing dot and path. The request paths show that the blank script name resolves to
// kestrova-gallery.
TEST_F(DomainsTest, AttachBindsTheNormalisedHostAndCleansUp) {
  seed({domain("d-old", "old.example.com", "kestrova-gallery"), domain("d-foreign", "shop.example.org", "other-script")});
  // Marks the new host as serving, so the final probe finds the marker and the outcome is live
  // rather than pending.
  fake_->set_state({{"serving", {"photos.example.com"}}});
  const auto outcome = attach_custom_domain(" test-token ", std::nullopt, "  ", "HTTPS://Photos.Example.COM./x", routing());
  EXPECT_EQ(outcome, AttachOutcome::live());
  // The other script's binding survives and only d-old of this script is deleted. The new binding
  // goes to the end.
  EXPECT_EQ(bound_hosts(), (std::vector<std::string>{"shop.example.org", "photos.example.com"}));
  EXPECT_EQ(fake_->state()["defaultRoutes"]["kestrova-gallery"], false);
  // The account comes from the lookup, the zone from that account's active zones, and only then
  // the bind. The stale binding is removed after the new one exists, and the probe comes last.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "GET /client/v4/accounts?per_page=20",
                         "GET /client/v4/zones?account.id=acc1&status=active&per_page=50",
                         "PUT /client/v4/accounts/acc1/workers/domains",
                         "GET /client/v4/accounts/acc1/workers/domains?service=kestrova-gallery",
                         "DELETE /client/v4/accounts/acc1/workers/domains/d-old",
                         "POST /client/v4/accounts/acc1/workers/scripts/kestrova-gallery/subdomain",
                         "GET /_kva_ping",
                     }));
  const auto log = fake_->requests();
  // Both example.com and photos.example.com match the host. The bind uses z-photos, the zone whose
  // name is the longer suffix.
  EXPECT_EQ(testing::base64_decode(log[2]["bodyBase64"]),
            R"({"hostname":"photos.example.com","service":"kestrova-gallery","zone_id":"z-photos","environment":"production"})");
  EXPECT_EQ(header_of(log[2], "content-type"), "application/json");
  EXPECT_EQ(testing::base64_decode(log[5]["bodyBase64"]), R"({"enabled":false})");
  EXPECT_EQ(header_of(log[5], "content-type"), "application/json");
  // The probe goes to the new host itself and carries no Authorization header. Each of the six API
  // calls carries the trimmed token.
  EXPECT_EQ(header_of(log[6], "authorization"), "<none>");
  EXPECT_EQ(log[6]["host"], "photos.example.com");
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(header_of(log[i], "authorization"), "Bearer test-token");
}

// Each case's rule is matched by method, path or pathPrefix, or by host and path for the probe.
// The rule answers with a status and body, or with destroy, which drops the connection.
TEST_F(DomainsTest, AttachOutcomes) {
  struct Case {
    std::string what;
    std::string token;
    std::string domain;
    nlohmann::json rule;  // one canned answer, or null
    AttachOutcome expected;
  };
  // The bind is a PUT to this path. The "bind" cases answer it with the status and error codes
  // being mapped.
  const std::string bind = "/client/v4/accounts/acc1/workers/domains";
  const std::vector<Case> cases = {
      {"no dot", "test-token", "localhost", nullptr, AttachOutcome::failed("请输入有效的自定义域名")},
      {"invalid", "test-token", "bad_host.example.com", nullptr, AttachOutcome::failed("请输入有效的自定义域名")},
      {"empty token", " ", "www.example.com", nullptr, AttachOutcome::missing_permission()},
      {"no zone", "test-token", "WWW.Elsewhere.io", nullptr, AttachOutcome::no_matching_zone("www.elsewhere.io")},
      {"only a pending zone", "test-token", "a.pending.net", nullptr, AttachOutcome::no_matching_zone("a.pending.net")},
      {"bind 404", "test-token", "www.example.com", {{"method", "PUT"}, {"path", bind}, {"status", 404}, {"body", R"({"success":false})"}},
       AttachOutcome::not_found()},
      {"bind 10007", "test-token", "www.example.com",
       {{"method", "PUT"}, {"path", bind}, {"status", 400}, {"body", R"({"success":false,"errors":[{"code":10007,"message":"x"}]})"}},
       AttachOutcome::not_found()},
      {"bind 403", "test-token", "www.example.com", {{"method", "PUT"}, {"path", bind}, {"status", 403}, {"body", R"({"success":false})"}},
       AttachOutcome::missing_permission()},
      {"bind 9109", "test-token", "www.example.com",
       {{"method", "PUT"}, {"path", bind}, {"status", 400}, {"body", R"({"success":false,"errors":[{"code":9109,"message":"x"}]})"}},
       AttachOutcome::missing_permission()},
      {"bind conflict", "test-token", "www.example.com",
       {{"method", "PUT"}, {"path", bind}, {"status", 409}, {"body", R"({"success":false,"errors":[{"code":100117,"message":"in use"}]})"}},
       AttachOutcome::failed("[100117] in use")},
      {"bind dropped", "test-token", "www.example.com", {{"method", "PUT"}, {"path", bind}, {"destroy", true}},
       AttachOutcome::failed("绑定域名请求失败: *")},
      {"zones denied", "test-token", "www.example.com",
       {{"pathPrefix", "/client/v4/zones"}, {"status", 403}, {"body", R"({"success":false})"}}, AttachOutcome::missing_permission()},
      {"zones dropped", "test-token", "www.example.com", {{"pathPrefix", "/client/v4/zones"}, {"destroy", true}},
       AttachOutcome::failed("查询域名列表失败: *")},
      {"accounts denied", "test-token", "www.example.com",
       {{"pathPrefix", "/client/v4/accounts?"}, {"status", 401}, {"body", R"({"success":false})"}}, AttachOutcome::missing_permission()},
      {"no account", "test-token", "www.example.com",
       {{"pathPrefix", "/client/v4/accounts?"}, {"status", 200}, {"body", R"({"success":true,"result":[]})"}},
       AttachOutcome::failed("未找到 Cloudflare 账号")},
      {"blank account id", "test-token", "www.example.com",
       {{"pathPrefix", "/client/v4/accounts?"}, {"status", 200}, {"body", R"({"success":true,"result":[{"id":" \t"}]})"}},
       AttachOutcome::failed("Cloudflare 返回的账户 ID 为空，请检查 Token 权限")},
      {"probe not serving", "test-token", "www.example.com", nullptr, AttachOutcome::pending()},
      {"probe certificate error", "test-token", "nocert.example.org", nullptr, AttachOutcome::pending()},
      {"probe 204 with marker", "test-token", "live.example.org",
       {{"host", "live.example.org"}, {"path", "/_kva_ping"}, {"status", 204}, {"headers", {{"x-kestrova", "1"}}}},
       AttachOutcome::live()},
      {"detach fails silently", "test-token", "www.example.com",
       {{"pathPrefix", "/client/v4/accounts/acc1/workers/domains?"}, {"status", 500}, {"body", "x"}}, AttachOutcome::pending()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting before seeding makes calls() report only this case's requests and keeps the
    // previous rule out.
    fake_->reset();
    seed();
    if (!c.rule.is_null()) fake_->add_rule(c.rule);
    const auto outcome = attach_custom_domain(c.token, std::nullopt, "kestrova-gallery", c.domain, routing());
    // A trailing '*' turns the expected text into a prefix. For the dropped cases, only the fixed
    // words before the transport error are compared.
    if (c.expected.text.ends_with("*")) {
      EXPECT_EQ(outcome.kind, c.expected.kind);
      EXPECT_TRUE(outcome.text.starts_with(c.expected.text.substr(0, c.expected.text.size() - 1))) << outcome.text;
    } else {
      EXPECT_EQ(outcome, c.expected) << outcome.text;
    }
    // A host without a dot, an invalid host, or a blank token must be refused before any request
    // goes out.
    if (c.what == "no dot" || c.what == "empty token" || c.what == "invalid") {
      EXPECT_TRUE(calls().empty());
    }
    // A blank account id, here a space and a tab, stops right after the account lookup, before any
    // zone request.
    if (c.what == "blank account id") {
      EXPECT_EQ(calls(), std::vector<std::string>{"GET /client/v4/accounts?per_page=20"});
    }
  }
}

// A stored account id given with spaces is trimmed and used as is. The first request is then the
// zones query, with no accounts lookup.
TEST_F(DomainsTest, StoredAccountSkipsTheLookup) {
  seed();
  (void)attach_custom_domain("test-token", "  acc1 ", "kestrova-gallery", "www.example.com", routing());
  EXPECT_EQ(calls().front(), "GET /client/v4/zones?account.id=acc1&status=active&per_page=50");
}

// The zones list comes in pages of 50: an account with more zones may hold
// the host's zone on a later page, and it is found there; a host in none of
// them is refused once the list ended.
TEST_F(DomainsTest, ZonesBeyondTheFirstPageAreSearched) {
  // Sixty zones, site1.net to site60.net, so a full first page of 50 is followed by a second page
  // of 10.
  nlohmann::json zones = nlohmann::json::array();
  for (int i = 1; i <= 60; ++i)
    zones.push_back({{"id", "z" + std::to_string(i)}, {"name", "site" + std::to_string(i) + ".net"}});
  fake_->set_state({{"zones", zones}, {"scripts", {{"kestrova-gallery", {{"account", "acc1"}}}}}});
  const std::string first = "GET /client/v4/zones?account.id=acc1&status=active&per_page=50";

  EXPECT_EQ(attach_custom_domain("test-token", "acc1", "", "www.site56.net", routing()), AttachOutcome::pending());
  const auto bound = fake_->state()["domains"];
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0]["zone_id"], "z56");
  auto log = calls();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], first);
  // The second page is the first query plus &page=2.
  EXPECT_EQ(log[1], first + "&page=2");

  fake_->reset_log();
  // site61.net is in neither page. The search stops after the short second page, with no third
  // request.
  EXPECT_EQ(attach_custom_domain("test-token", "acc1", "", "www.site61.net", routing()),
            AttachOutcome::no_matching_zone("www.site61.net"));
  EXPECT_EQ(calls(), (std::vector<std::string>{first, first + "&page=2"}));

  // A zone named as the host itself ends the search on its page.
  fake_->reset_log();
  // site7.net equals a zone name on page 1, so the bind follows at once without asking for page 2.
  EXPECT_EQ(attach_custom_domain("test-token", "acc1", "", "site7.net", routing()), AttachOutcome::pending());
  EXPECT_EQ(calls().front(), first);
  EXPECT_EQ(calls()[1], "PUT /client/v4/accounts/acc1/workers/domains");
}

// All three bindings belong to the script, and deleting dB is refused with 403. a.example.com is
// kept because it matches the given host in another case and with a trailing dot. Only dC's delete
// succeeds, so the count is 1. The refusal does not stop the loop.
TEST_F(DomainsTest, DetachCountsOnlySuccessfulRemovals) {
  seed({domain("dA", "a.example.com", "kestrova-gallery"), domain("dB", "b.example.com", "kestrova-gallery"),
        domain("dC", "c.example.com", "kestrova-gallery")});
  fake_->add_rule({{"method", "DELETE"}, {"path", "/client/v4/accounts/acc1/workers/domains/dB"}, {"status", 403},
                   {"body", R"({"success":false})"}});
  auto client = make_api_client(routing());
  auto removed = detach_other_domains(client, "Bearer test-token", "acc1", "kestrova-gallery", "A.example.com.");
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_EQ(*removed, 1u);
  EXPECT_EQ(bound_hosts(), (std::vector<std::string>{"a.example.com", "b.example.com"}));
}

// An id from a list answer is percent-encoded as one path segment. The slashes then cannot move
// the DELETE out from under workers/domains.
TEST_F(DomainsTest, IdsFromAnswersStayInsideTheirPathPiece) {
  seed(nlohmann::json::array({domain("../../../zones/z-com", "a.example.com", "kestrova-gallery")}));
  auto client = make_api_client(routing());
  // No host to keep, so every binding of the script is a removal candidate.
  auto removed = detach_other_domains(client, "Bearer test-token", "acc1", "kestrova-gallery", std::nullopt);
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_EQ(calls().back(), "DELETE /client/v4/accounts/acc1/workers/domains/..%2F..%2F..%2Fzones%2Fz-com");
}

// A dropped connection while deleting dB ends the detach with a Failed error. dA is already gone.
// dC is still bound, so it was never tried.
TEST_F(DomainsTest, DetachStopsAtATransportFailure) {
  seed({domain("dA", "a.example.com", "kestrova-gallery"), domain("dB", "b.example.com", "kestrova-gallery"),
        domain("dC", "c.example.com", "kestrova-gallery")});
  fake_->add_rule({{"method", "DELETE"}, {"path", "/client/v4/accounts/acc1/workers/domains/dB"}, {"destroy", true}});
  auto client = make_api_client(routing());
  auto removed = detach_other_domains(client, "Bearer test-token", "acc1", "kestrova-gallery", std::nullopt);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, AttachOutcome::Kind::Failed);
  EXPECT_TRUE(removed.error().text.starts_with("解绑旧域名失败: ")) << removed.error().text;
  EXPECT_EQ(bound_hosts(), (std::vector<std::string>{"b.example.com", "c.example.com"}));
}

TEST_F(DomainsTest, SwitchBack) {
  struct Case {
    std::string what;
    std::string token;
    bool script_exists;
    nlohmann::json rule;
    // Either a switch outcome or the error text returned to the caller.
    std::expected<SwitchOutcome, std::string> expected;
  };
  // Enabling the default route is a request to this path.
  const std::string route = "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery/subdomain";
  // The script's bindings are listed from this path.
  const std::string list = "/client/v4/accounts/acc1/workers/domains?service=kestrova-gallery";
  // The script's two domains and one without a service go; another script's stays.
  const std::vector<Case> cases = {
      {"three domains", "test-token", true, nullptr, SwitchOutcome::switched(3)},
      {"no script", "test-token", false, nullptr, SwitchOutcome::switched(0)},
      {"blank token", "  ", true, nullptr, std::unexpected(std::string("API Token 不能为空"))},
      {"route denied", "test-token", true, {{"path", route}, {"status", 403}, {"body", R"({"success":false})"}},
       std::unexpected(std::string("当前 Token 缺少权限开启默认域名"))},
      {"route fails", "test-token", true, {{"path", route}, {"status", 500}, {"body", R"({"success":false})"}},
       std::unexpected(std::string(R"(HTTP 500: {"success":false})"))},
      {"accounts denied", "test-token", true,
       {{"pathPrefix", "/client/v4/accounts?"}, {"status", 403}, {"body", R"({"success":false})"}},
       std::unexpected(std::string("Token 缺少账户读取权限"))},
      {"list 404", "test-token", true, {{"path", list}, {"status", 404}, {"body", R"({"success":false})"}},
       SwitchOutcome::switched(0)},
      {"list denied", "test-token", true,
       {{"path", list}, {"status", 400}, {"body", R"({"success":false,"errors":[{"code":10000}]})"}},
       SwitchOutcome::detach_incomplete(true)},
      {"list fails", "test-token", true, {{"path", list}, {"status", 500}, {"body", "x"}}, SwitchOutcome::detach_incomplete(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    seed({domain("d1", "a.example.com", "kestrova-gallery"), domain("d2", "b.example.com", "kestrova-gallery"),
          domain("d3", "c.example.org", "other"), {{"id", "d4"}, {"hostname", "d.example.org"}}});
    // Replaces the whole scripts key with an empty object, so the script does not exist. The
    // expected result is then switched(0).
    if (!c.script_exists) fake_->set_state({{"scripts", nlohmann::json::object()}});
    if (!c.rule.is_null()) fake_->add_rule(c.rule);
    // Route and account-lookup failures come back as error text. A failed domain list still gives
    // a switch outcome: 404 counts as nothing to remove, 400 with code 10000 gives
    // detach_incomplete(true), and 500 gives detach_incomplete(false).
    EXPECT_EQ(switch_to_default_domain(c.token, std::nullopt, "", routing()), c.expected);
  }
  fake_->reset();
  seed({domain("d1", "a.example.com", "kestrova-gallery"), domain("d3", "c.example.org", "other")});
  // With a stored account, the first request is the route POST, so log[0] holds its body.
  ASSERT_TRUE(switch_to_default_domain("test-token", "acc1", "kestrova-gallery", routing()));
  const auto log = fake_->requests();
  EXPECT_EQ(testing::base64_decode(log[0]["bodyBase64"]), R"({"enabled":true})");
  EXPECT_EQ(header_of(log[0], "content-type"), "application/json");
  EXPECT_EQ(fake_->state()["defaultRoutes"]["kestrova-gallery"], true);
  // The list answer held the other script's domain too; it was left alone.
  EXPECT_EQ(bound_hosts(), std::vector<std::string>{"c.example.org"});
}

TEST_F(DomainsTest, Probe) {
  struct Case {
    std::string what;
    std::string domain;
    nlohmann::json rule;
    DomainCheck expected;
  };
  const std::vector<Case> cases = {
      {"marker", "www.example.com", {{"status", 204}, {"headers", {{"X-Kestrova", "1"}}}}, DomainCheck::Serving},
      {"marker on an error status", "www.example.com", {{"status", 503}, {"headers", {{"x-kestrova", "1"}}}},
       DomainCheck::Serving},
      {"redirect is examined itself", "www.example.com",
       {{"status", 301}, {"headers", {{"location", "https://photos.example.com/_kva_ping"}}}}, DomainCheck::NotServing},
      {"no marker", "www.example.com", {{"status", 200}, {"body", "hello"}}, DomainCheck::NotServing},
      {"marker true", "www.example.com", {{"status", 204}, {"headers", {{"x-kestrova", "true"}}}}, DomainCheck::NotServing},
      {"marker 11", "www.example.com", {{"status", 204}, {"headers", {{"x-kestrova", "11"}}}}, DomainCheck::NotServing},
      {"marker 1 with inner blank", "www.example.com", {{"status", 204}, {"headers", {{"x-kestrova", "1 1"}}}},
       DomainCheck::NotServing},
      {"certificate for another name", "nocert.example.org", {{"status", 204}, {"headers", {{"x-kestrova", "1"}}}},
       DomainCheck::Unreachable},
      {"no dot", "localhost", nullptr, DomainCheck::Unreachable},
      {"invalid", "a b.example.com", nullptr, DomainCheck::Unreachable},
      {"refused", "unrouted.example.net", nullptr, DomainCheck::Unreachable},
  };
  // A standing rule with no times limit, so photos.example.com always answers the ping with the
  // marker. The redirect case points there, and it still gets NotServing, which shows the probe
  // does not follow Location.
  fake_->add_rule({{"host", "photos.example.com"}, {"path", "/_kva_ping"}, {"status", 204}, {"headers", {{"x-kestrova", "1"}}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.rule.is_null()) {
      // Each case's rule is pinned to the ping path and limited to one use, so a later case's
      // probe does not see it.
      auto rule = c.rule;
      rule["path"] = "/_kva_ping";
      rule["times"] = 1;
      fake_->add_rule(rule);
    }
    auto r = routing();
    // unrouted.example.net is sent to port 1 on loopback, where the case expects the connection to
    // be refused.
    r.routes.push_back({"unrouted.example.net", "127.0.0.1:1"});
    // Serving needs the marker header with exactly "1", whatever the status; the header name's
    // case does not matter. "true", "11" and "1 1" all give NotServing. A certificate for another
    // name, a host without a dot, an invalid host, and a refused connection give Unreachable.
    EXPECT_EQ(check_custom_domain(c.domain, r), c.expected);
  }
  // No probe, whatever its outcome, sent an Authorization header.
  for (const auto& request : fake_->requests()) EXPECT_EQ(header_of(request, "authorization"), "<none>");
}

}  // namespace
}  // namespace tovani::cloudflare
