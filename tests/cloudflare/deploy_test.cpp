/*
 * Tests deploy_files against the fixture's fake Cloudflare API, which records each request, can be
 * given rules that replace its answers (a status, a body, a dropped connection, a limited number
 * of uses), and keeps the state a deploy leaves: assets by hash, scripts with their metadata,
 * completion tokens and default routes. Site holds a site's files and worker module and turns them
 * into the hashed refs deploy_files takes; DeployTest::deploy calls it with defaults and the
 * fake's routing. The tests check the order of calls, exact request bodies, the uploaded and
 * reused counts, which completion token reaches the script, name and account variants, failure
 * messages with their outcome_unknown flag, and rate-limit retries. Table-driven tests reset the
 * fake before each case, since rules and state would otherwise carry over from the previous case.
 */
#include "cloudflare/deploy.hpp"

#include "cloudflare/asset_hash.hpp"
#include "cloudflare/multipart.hpp"
#include "fake_api_fixture.hpp"

namespace tovani::cloudflare {
namespace {

// A site to deploy: the files in the order given, and the module source that ends up stored as the
// script's module, as the first test checks.
struct Site {
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  std::string worker = "export default { fetch() { return new Response('hi'); } };";

  // Each ref's hash is computed from both the bytes and the path, the same way hash_of does it, so
  // a test can predict which hashes the manifest and the buckets will hold.
  std::vector<SiteFileRef> refs() const {
    std::vector<SiteFileRef> out;
    for (const auto& [path, bytes] : files) out.push_back({path, bytes, compute_cf_asset_hash(bytes, path)});
    return out;
  }
};

// Three small text files and nine assets. Each asset carries its own index and 1000 times that
// index in filler bytes, so all twelve contents differ and every file gets its own hash; with a
// bucket size of 4 the fake splits them into three buckets.
Site twelve_files() {
  Site site;
  site.files.push_back({"/style.css", "body{margin:0}"});
  site.files.push_back({"/gallery.js", "console.log(1)"});
  site.files.push_back({"/_pages/trip.html", "<!doctype html><title>trip</title>"});
  for (std::size_t i = 0; i < 9; ++i) {
    site.files.push_back({"/assets/" + std::to_string(1000000000000000 + i) + ".jpg",
                          std::string("\xff\xd8\xff\xe0 jpeg ", 10) + std::to_string(i) + std::string(1000 * i, 'x')});
  }
  return site;
}

// The hash a deploy of this site sends for file i, used to build session answers and to look up
// the fake's stored assets.
std::string hash_of(const Site& site, std::size_t i) { return compute_cf_asset_hash(site.files[i].second, site.files[i].first); }

// The helpers are static and reach the fake through the fixture's static fake_ and routing(), so
// the table-driven tests can call them from plain loops.
class DeployTest : public FakeApiTest {
 protected:
  // With no account id, deploy_files first looks the account up, and enable=true adds the
  // default-route switch after the script; the first test's call list shows both.
  static Result<DeployResult> deploy(const Site& site, std::optional<std::string_view> account = std::nullopt,
                                     std::string_view worker = "kestrova-gallery", bool enable = true,
                                     std::string_view token = "test-token") {
    return deploy_files(token, account, worker, site.refs(), site.worker, enable, routing());
  }
  // Matches by URL prefix, so "/client/v4/accounts?" catches the account lookup together with its
  // query string.
  static std::vector<nlohmann::json> requests_to(const std::string& prefix) {
    std::vector<nlohmann::json> out;
    for (const auto& r : fake_->requests()) {
      if (r["url"].get<std::string>().starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
  // The fake stores the script's metadata as a JSON string; this parses it and returns assets.jwt,
  // the completion token the script upload carried.
  static std::string metadata_token() {
    const auto state = fake_->state();
    return nlohmann::json::parse(state["scripts"]["kestrova-gallery"]["metadata"].get<std::string>())["assets"]["jwt"];
  }
};

TEST_F(DeployTest, FirstDeployUploadsEverythingAndARedeployNothing) {
  // A bucket size of 4 makes the fake's session ask for the twelve new files in three buckets,
  // which gives the three upload calls below.
  fake_->set_state({{"bucketSize", 4}});
  const Site site = twelve_files();
  auto first = deploy(site);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->account_id, "acc1");
  EXPECT_EQ(first->script_name, "kestrova-gallery");
  EXPECT_EQ(first->url, "kestrova-gallery.tester.workers.dev");
  EXPECT_EQ(first->uploaded, 12u);
  EXPECT_EQ(first->reused, 0u);
  // The default-route POST comes last, and only because deploy defaults enable to true.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "GET /client/v4/accounts?per_page=5",
                         "GET /client/v4/accounts/acc1/workers/subdomain",
                         "POST /client/v4/accounts/acc1/workers/scripts/kestrova-gallery/assets-upload-session",
                         "POST /client/v4/accounts/acc1/workers/assets/upload?base64=true",
                         "POST /client/v4/accounts/acc1/workers/assets/upload?base64=true",
                         "POST /client/v4/accounts/acc1/workers/assets/upload?base64=true",
                         "PUT /client/v4/accounts/acc1/workers/scripts/kestrova-gallery",
                         "POST /client/v4/accounts/acc1/workers/scripts/kestrova-gallery/subdomain",
                     }));
  // The platform now holds every file's bytes under its hash, with its type.
  const auto state = fake_->state();
  for (std::size_t i = 0; i < site.files.size(); ++i) {
    const auto& asset = state["assets"][hash_of(site, i)];
    EXPECT_EQ(testing::base64_decode(asset["base64"]), site.files[i].second) << site.files[i].first;
    EXPECT_EQ(asset["type"], content_type_for_path(site.files[i].first));
  }
  EXPECT_EQ(state["scripts"]["kestrova-gallery"]["module"], site.worker);
  EXPECT_EQ(state["defaultRoutes"]["kestrova-gallery"], true);
  // Buckets go out with the session's token, everything else with the API token.
  const auto session_jwt = requests_to("/client/v4/accounts/acc1/workers/assets/upload");
  // The first and last bucket share an Authorization value that is not the API token: all three
  // buckets carried one session's token.
  ASSERT_EQ(session_jwt.size(), 3u);
  EXPECT_NE(header_of(session_jwt[0], "authorization"), "Bearer test-token");
  EXPECT_EQ(header_of(session_jwt[0], "authorization"), header_of(session_jwt[2], "authorization"));

  fake_->reset();
  // The reset drops the scripts, the routes and the log; putting back only the assets leaves a
  // platform that already has every file, so the new session asks for none.
  fake_->set_state({{"assets", state["assets"]}});
  // Passing "acc1" skips the account lookup, which the check below confirms.
  auto again = deploy(site, "acc1");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->uploaded, 0u);
  EXPECT_EQ(again->reused, 12u);
  EXPECT_TRUE(requests_to("/client/v4/accounts/acc1/workers/assets/upload").empty());
  EXPECT_TRUE(requests_to("/client/v4/accounts?").empty());  // the stored account needs no lookup
  // With nothing to upload, the session's own token completes the upload: the
  // fake takes no other token for this script, and the script used it up.
  EXPECT_FALSE(metadata_token().empty());
  EXPECT_FALSE(fake_->state()["completions"].contains(metadata_token()));
}

TEST_F(DeployTest, RequestBodiesAreExact) {
  Site site;
  // Files 1 and 2 have equal bytes and share a hash; "/d" has no extension and goes out as
  // application/octet-stream.
  site.files = {{"/b.css", "b"}, {"/a.JPG", "same"}, {"/c.jpg", "same"}, {"/d", "plain"}};
  fake_->add_rule({{"pathPrefix", "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery/assets-upload-session"},
                   {"status", 200},
                   {"json", {{"success", true}, {"result", {{"jwt", "up-1"}, {"buckets", {{hash_of(site, 1), hash_of(site, 3)}, nlohmann::json::array()}}}}}}});
  // The upload answer's jwt "done-1", not the session's "up-1", becomes the completion token in
  // the script metadata checked below.
  fake_->add_rule({{"pathPrefix", "/client/v4/accounts/acc1/workers/assets/upload"}, {"status", 201},
                   {"body", R"({"success":true,"result":{"jwt":"done-1"}})"}});
  fake_->add_rule({{"method", "PUT"}, {"status", 200}, {"body", R"({"success":true,"result":{"id":"x"}})"}});
  // With enable false no default-route call follows, which keeps the log at five requests.
  auto result = deploy(site, "acc1", "kestrova-gallery", false);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->uploaded, 2u);
  EXPECT_EQ(result->reused, 2u);

  const auto log = fake_->requests();
  ASSERT_EQ(log.size(), 5u);  // subdomain, session, two buckets, script; no default-route call
  // The manifest, sorted by path; equal bytes with equal extension share a hash.
  EXPECT_EQ(hash_of(site, 1), hash_of(site, 2));
  // log[1] is the session call. The manifest keys are in byte order, so "/a.JPG" sorts before
  // "/b.css", and each size is the byte count of the file.
  EXPECT_EQ(testing::base64_decode(log[1]["bodyBase64"]),
            R"({"manifest":{"/a.JPG":{"hash":")" + hash_of(site, 1) + R"(","size":4},"/b.css":{"hash":")" +
                hash_of(site, 0) + R"(","size":1},"/c.jpg":{"hash":")" + hash_of(site, 2) + R"(","size":4},"/d":{"hash":")" +
                hash_of(site, 3) + R"(","size":5}}})");
  EXPECT_EQ(header_of(log[1], "content-type"), "application/json");

  // Bucket bodies: the whole multipart form with Base64 parts; an empty bucket still goes out.
  for (std::size_t i : {2u, 3u}) {
    const std::string type = header_of(log[i], "content-type");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=----kestrova-")) << type;
    // The boundary is everything after the first '=' of the content type, which has just been
    // checked to start with the multipart prefix.
    const std::string boundary = type.substr(type.find('=') + 1);
    std::vector<MultipartPart> parts;
    if (i == 2) {
      parts = {{hash_of(site, 1), hash_of(site, 1), "image/jpeg", base64_encode("same")},
               {hash_of(site, 3), hash_of(site, 3), "application/octet-stream", base64_encode("plain")}};
    }
    EXPECT_EQ(testing::base64_decode(log[i]["bodyBase64"]), multipart_body(boundary, parts));
    EXPECT_EQ(header_of(log[i], "authorization"), "Bearer up-1");
  }
  // Each bucket has its own boundary, so the two content-type headers differ.
  EXPECT_NE(header_of(log[2], "content-type"), header_of(log[3], "content-type"));

  // The script upload: metadata with the completion token, then the module.
  const std::string type = header_of(log[4], "content-type");
  const std::string boundary = type.substr(type.find('=') + 1);
  const std::string metadata =
      R"({"main_module":"worker.js","compatibility_date":"2025-04-01","bindings":[{"name":"ASSETS","type":"assets"}],)"
      R"("assets":{"jwt":"done-1","config":{"run_worker_first":true,"html_handling":"none","not_found_handling":"none"}}})";
  EXPECT_EQ(testing::base64_decode(log[4]["bodyBase64"]),
            multipart_body(boundary, {{"metadata", std::nullopt, "application/json", metadata},
                                      {"worker.js", "worker.js", "application/javascript+module", site.worker}}));
  // The script goes out with the API token, while the buckets above used the session's.
  EXPECT_EQ(header_of(log[4], "authorization"), "Bearer test-token");
}

TEST_F(DeployTest, CountsAndCompletionToken) {
  const Site site = twelve_files();
  // One session answer with the given buckets, one answer per bucket, and the counts and
  // completion token the deploy should end with.
  struct Case {
    std::string what;
    std::vector<std::vector<std::size_t>> buckets;  // file indexes
    // Empty means the answer's jwt is an empty string, and "null" means a result with no jwt at
    // all; in the cases, neither replaces a token already held.
    std::vector<std::string> bucket_tokens;         // "null" for a result without jwt
    std::uint64_t uploaded;
    std::uint64_t reused;
    // The token the script metadata should carry: the last non-empty bucket token, or the
    // session's own "session" when no bucket gave one.
    std::string completion;
  };
  const std::vector<Case> cases = {
      {"3 and 2 of 12", {{0, 1, 2}, {3, 4}}, {"c1", ""}, 5, 7, "c1"},
      {"a later token replaces", {{0}, {1}, {2}}, {"c1", "", "c3"}, 3, 9, "c3"},
      {"no token from buckets", {{0}}, {"null"}, 1, 11, "session"},
      {"more hashes than files", {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 0, 1}}, {"", ""}, 14, 0, "session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    nlohmann::json buckets = nlohmann::json::array();
    for (const auto& bucket : c.buckets) {
      nlohmann::json hashes = nlohmann::json::array();
      for (std::size_t i : bucket) hashes.push_back(hash_of(site, i));
      buckets.push_back(hashes);
    }
    fake_->add_rule({{"pathPrefix", "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery/assets-upload-session"},
                     {"status", 200}, {"json", {{"success", true}, {"result", {{"jwt", "session"}, {"buckets", buckets}}}}}});
    // One rule per bucket, each allowed one use, so the buckets get the tokens in the listed
    // order.
    for (const auto& token : c.bucket_tokens) {
      nlohmann::json result = token == "null" ? nlohmann::json::object() : nlohmann::json{{"jwt", token}};
      fake_->add_rule({{"pathPrefix", "/client/v4/accounts/acc1/workers/assets/upload"}, {"times", 1}, {"status", 202},
                       {"json", {{"success", true}, {"result", result}}}});
    }
    // Seeds only the expected completion token. The fake takes no other token for this script, so
    // a wrong pick fails the deploy, and the metadata check below confirms the right one was used.
    fake_->set_state({{"completions",
                       {{c.completion, {{"account", "acc1"}, {"script", "kestrova-gallery"}, {"manifest", nlohmann::json::object()}}}}}});
    auto result = deploy(site, "acc1");
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->uploaded, c.uploaded);
    EXPECT_EQ(result->reused, c.reused);
    EXPECT_EQ(metadata_token(), c.completion);
    // Every bucket goes out with the session's token, even after an earlier bucket answered with a
    // new one.
    for (const auto& r : requests_to("/client/v4/accounts/acc1/workers/assets/upload")) {
      EXPECT_EQ(header_of(r, "authorization"), "Bearer session");
    }
  }
}

TEST_F(DeployTest, Variants) {
  const Site site = twelve_files();
  // A blank worker name deploys the default script; no subdomain, no address.
  fake_->set_state({{"subdomains", nlohmann::json::object()}});
  // Whitespace-only account and worker name are treated as absent: the account is looked up and
  // the default script name is used.
  auto blank_name = deploy(site, "   ", "  ");
  ASSERT_TRUE(blank_name) << blank_name.error().display();
  EXPECT_EQ(blank_name->script_name, "kestrova-gallery");
  EXPECT_FALSE(blank_name->url);
  EXPECT_EQ(calls().front(), "GET /client/v4/accounts?per_page=5");  // a blank account id counts as none

  // A refused default-route switch does not fail the deploy.
  fake_->reset();
  // The 403 rule applies only to my-site's default-route switch; the upload calls before it get
  // the fake's usual answers.
  fake_->add_rule({{"pathPrefix", "/client/v4/accounts/acc1/workers/scripts/my-site/subdomain"}, {"status", 403},
                   {"body", R"({"success":false,"errors":[{"code":10000,"message":"no"}]})"}});
  // The name is trimmed to "my-site", and the address is still built from the account's subdomain
  // although the switch was refused.
  auto refused_switch = deploy(site, "acc1", " my-site ");
  ASSERT_TRUE(refused_switch) << refused_switch.error().display();
  EXPECT_EQ(refused_switch->url, "my-site.tester.workers.dev");
}

TEST_F(DeployTest, Failures) {
  const Site site = twelve_files();
  const std::string session = "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery/assets-upload-session";
  const std::string upload = "/client/v4/accounts/acc1/workers/assets/upload";
  const std::string script = "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery";
  struct Case {
    std::string what;
    std::string token;
    nlohmann::json rule;
    // Without the "*", the message must match exactly.
    std::string expected;  // message inside "Cloudflare API 错误: "; "*" ends a prefix
  };
  const std::vector<Case> cases = {
      {"blank token", " ", nullptr, "API Token 不能为空"},
      {"wrong token", "nope", nullptr, "[9109] Invalid access token"},
      {"blank account id", "test-token",
       {{"path", "/client/v4/accounts?per_page=5"}, {"status", 200}, {"body", R"({"success":true,"result":[{"id":" "}]})"}},
       "Cloudflare 返回的账户 ID 为空，请检查 Token 权限"},
      {"session dropped", "test-token", {{"path", session}, {"destroy", true}}, "创建上传会话失败: *"},
      {"session refused", "test-token",
       {{"path", session}, {"status", 403}, {"body", R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})"}},
       "[10000] Authentication error"},
      {"session without result", "test-token", {{"path", session}, {"status", 200}, {"body", R"({"success":true})"}},
       "Cloudflare 返回结果为空"},
      {"session HTML", "test-token", {{"path", session}, {"status", 502}, {"body", "<html>bad gateway</html>"}},
       "HTTP 502 响应解析失败: *"},
      {"unknown hash", "test-token",
       {{"path", session}, {"status", 200}, {"body", R"({"success":true,"result":{"jwt":"s","buckets":[["0123456789abcdef0123456789abcdef"]]}})"}},
       "上传分片缺少资源哈希: 0123456789abcdef0123456789abcdef"},
      {"line break inside the session token", "test-token",
       {{"path", session}, {"status", 200},
        {"json", {{"success", true}, {"result", {{"jwt", "s\r\nX-Injected: yes"}, {"buckets", {{hash_of(site, 0)}}}}}}}},
       "上传资源分片失败: request header Authorization holds a control character"},
      {"bucket dropped", "test-token", {{"pathPrefix", upload}, {"destroy", true}}, "上传资源分片失败: *"},
      {"bucket refused", "test-token", {{"pathPrefix", upload}, {"status", 413}, {"body", R"({"success":false,"errors":[{"code":1,"message":"too big"}]})"}},
       "[1] too big"},
      // Dropped once the fake had it whole: the studio cannot tell that it was not applied.
      {"script dropped", "test-token", {{"method", "PUT"}, {"path", script}, {"destroy", true}},
       "部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: *"},
      // A gateway's page for it, or the platform's own 5xx: no more known.
      {"script answered 502 by a gateway", "test-token",
       {{"method", "PUT"}, {"path", script}, {"status", 502}, {"body", "<html>bad gateway</html>"}},
       "部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: "
       "HTTP 502: <html>bad gateway</html>"},
      {"script answered 500", "test-token",
       {{"method", "PUT"}, {"path", script}, {"status", 500}, {"body", R"({"success":false,"errors":[{"code":10013,"message":"down"}]})"}},
       "部署 Worker 脚本的结果未知（脚本已发出但未收到回复，网站可能已更新），请重新发布以确认: [10013] down"},
      {"script refused", "test-token",
       {{"method", "PUT"}, {"path", script}, {"status", 400}, {"body", R"({"success":false,"errors":[{"code":10021,"message":"bad script"}]})"}},
       "[10021] bad script"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    // The token cases need no rule, which the null value marks.
    if (!c.rule.is_null()) fake_->add_rule(c.rule);
    // No account id is passed, so each case starts with the account lookup.
    auto result = deploy(site, std::nullopt, "kestrova-gallery", true, c.token);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().is<CoreError::Cloudflare>()) << result.error().display();
    const std::string message = result.error().get_if<CoreError::Cloudflare>()->message;
    // A trailing "*" marks a prefix, used where the rest of the message comes from the network
    // layer.
    if (c.expected.ends_with("*")) {
      EXPECT_TRUE(message.starts_with(c.expected.substr(0, c.expected.size() - 1))) << message;
    } else {
      EXPECT_EQ(message, c.expected);
    }
    // Only an answer lost after the script went out leaves the outcome open.
    const auto* failure = result.error().get_if<CoreError::Cloudflare>();
    // Exactly three cases are expected to set outcome_unknown: the dropped script, its 502 and its
    // 500. The 400 refusal is a definite answer.
    EXPECT_EQ(failure != nullptr && failure->outcome_unknown,
              c.what == "script dropped" || c.what.starts_with("script answered"));
    if (c.what == "blank token") {
      EXPECT_TRUE(calls().empty());
    }
    if (c.what == "blank account id") {
      EXPECT_EQ(calls(), std::vector<std::string>{"GET /client/v4/accounts?per_page=5"});
    }
    if (c.what == "unknown hash" || c.what.starts_with("line break")) {
      EXPECT_TRUE(requests_to(upload).empty());
    }
    // A failure before the script upload leaves the script as it was.
    if (c.what.starts_with("bucket") || c.what.starts_with("session") || c.what == "unknown hash" ||
        c.what.starts_with("line break")) {
      EXPECT_TRUE(fake_->state()["scripts"].empty());
    }
  }
}

// A call the platform rate-limits (429, code 971) is sent again after its
// Retry-After; one that stays limited fails with the platform's message
// once the retries are spent.
TEST_F(DeployTest, RateLimitsAreWaitedOut) {
  const Site site = twelve_files();
  const std::string session = "/client/v4/accounts/acc1/workers/scripts/kestrova-gallery/assets-upload-session";
  const std::string upload = "/client/v4/accounts/acc1/workers/assets/upload";
  // A 429 with code 971 and a one-second Retry-After; each case puts it on one path.
  const nlohmann::json limited = {
      {"status", 429},
      {"headers", {{"retry-after", "1"}}},
      {"json",
       {{"success", false},
        {"errors", {{{"code", 971}, {"message", "Please wait and consider throttling your request speed"}}}}}},
  };
  struct Case {
    std::string what;
    std::string path;
    int times;  // 0: every time
    std::size_t expected_calls;
    bool deploys;
  };
  // Per the cases: a session limited once makes 2 session calls; one bucket limited once makes 5
  // upload calls out of four buckets; a session limited for good makes 4 calls, the first and
  // three retries.
  const std::vector<Case> cases = {
      {"session limited once", session, 1, 2, true},
      {"one bucket limited once", upload, 1, 5, true},  // four buckets, the first sent twice
      {"session limited for good", session, 0, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    nlohmann::json rule = limited;
    rule["pathPrefix"] = c.path;
    if (c.times > 0) rule["times"] = c.times;
    fake_->add_rule(rule);
    // Times the whole deploy so the test can check that each Retry-After was waited out and not
    // skipped.
    const auto started = std::chrono::steady_clock::now();
    auto result = deploy(site);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(requests_to(c.path).size(), c.expected_calls);
    if (c.deploys) {
      ASSERT_TRUE(result) << result.error().display();
      EXPECT_TRUE(fake_->state()["scripts"].contains("kestrova-gallery"));
      EXPECT_GE(waited, std::chrono::seconds(1));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().display(),
                "Cloudflare API 错误: [971] Please wait and consider throttling your request speed");
      // Three retries, each after a one-second Retry-After, take at least three seconds.
      EXPECT_GE(waited, std::chrono::seconds(3));
      EXPECT_TRUE(fake_->state()["scripts"].empty());
    }
  }
}

}  // namespace
}  // namespace tovani::cloudflare
