/*
 * Exercises the update check from manifest text to network answer. evaluate_manifest_json takes
 * manifest JSON, the running version and a platform name and yields either an optional UpdateInfo
 * of version, notes and download address, or an error message; no update is an empty optional, not
 * an error. check_for_update fetches the manifest through a routing supplied by a fake host server
 * and yields results of the same kind. The fake server is shared by the whole suite: created once,
 * reset before each test, with each test adding its own rules.
 */
#include "update/update_check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fake_cloudflare/fake_cloudflare.hpp"

namespace tovani::update {
namespace {

// Fallback address: whenever a manifest gives no usable download for the platform, the UpdateInfo
// carries this page instead.
const std::string kPage = "https://tovani.app/#download";

TEST(EvaluateManifest, NewerOrNot) {
  struct Case {
    std::string manifest;
    std::string current;
    std::string platform;
    std::optional<UpdateInfo> expected;
  };
  const std::vector<Case> cases = {
      {R"({"version":"0.2.0","notes":" fixes \n","downloads":{"macos_arm64":"https://dl.example/a.dmg"}})", "0.1.0",
       "macos", UpdateInfo{"0.2.0", "fixes", "https://dl.example/a.dmg"}},
      {R"({"version":"0.1.0"})", "0.1.0", "macos", std::nullopt},
      {R"({"version":"0.0.9"})", "0.1.0", "macos", std::nullopt},
      {R"({"version":" v0.1.1-beta "})", "0.1.0", "macos", UpdateInfo{"0.1.1-beta", "", kPage}},
      {R"({"version":"0.1.0+build9"})", "0.1.0-rc1", "macos", std::nullopt},  // suffixes play no part
      {R"({"version":"1.0.0"})", "not a version", "macos", std::nullopt},
      {R"({"version":"1.0.0"})", "", "macos", std::nullopt},
      {R"({"version":"1.0.0","downloads":{"macos_arm64":null}})", "0.1.0", "macos", UpdateInfo{"1.0.0", "", kPage}},
      {R"({"version":"1.0.0","downloads":{"macos_arm64":"http://dl.example/a.dmg"}})", "0.1.0", "macos",
       UpdateInfo{"1.0.0", "", kPage}},
      {R"({"version":"1.0.0","downloads":{"macos_arm64":"  https://dl.example/a.dmg\t"}})", "0.1.0", "macos",
       UpdateInfo{"1.0.0", "", "https://dl.example/a.dmg"}},
      {R"({"version":"1.0.0","downloads":{"macos_arm64":"HTTPS://dl.example/a.dmg"}})", "0.1.0", "macos",
       UpdateInfo{"1.0.0", "", kPage}},
      {R"({"version":"1.0.0","downloads":{"macos_arm64":"https://m","windows_x64":"https://w"}})", "0.1.0", "windows",
       UpdateInfo{"1.0.0", "", "https://w"}},
      {R"({"version":"1.0.0","downloads":{"macos_arm64":"https://m"}})", "0.1.0", "linux",
       UpdateInfo{"1.0.0", "", kPage}},
      {R"({"version":"1.0.0","downloads":{"macos_arm64":"https://m"}})", "0.1.0", "MACOS",
       UpdateInfo{"1.0.0", "", kPage}},
      {R"({"version":"1.0.0","released":"2026-01-01","downloads":{"linux":"https://l"}})", "0.1.0", "macos",
       UpdateInfo{"1.0.0", "", kPage}},
      {R"(["2.0.0","notes",{"macos_arm64":"https://m"}])", "0.1.0", "macos", UpdateInfo{"2.0.0", "notes", "https://m"}},
  };
  for (const auto& c : cases) {
    auto result = evaluate_manifest_json(c.manifest, c.current, c.platform);
    // Every case here must evaluate without error, even with an unreadable current version;
    // otherwise the error text is shown.
    ASSERT_TRUE(result) << c.manifest << ": " << result.error();
    EXPECT_EQ(*result, c.expected) << c.manifest << " against " << c.current;
  }
}

// What reaches the settings card's one line and the browser: a field too
// long or holding characters that hide or reorder text is refused (notes too
// long are shortened instead); a refused address falls back to the download
// page.
TEST(EvaluateManifest, HostileFields) {
  // Builds a one-platform manifest with nlohmann::json, so control characters and other odd bytes
  // are escaped in the JSON text and reach the evaluator unchanged.
  const auto manifest = [](const std::string& version, const std::string& notes, const std::string& address) {
    return nlohmann::json{{"version", version}, {"notes", notes}, {"downloads", {{"macos_arm64", address}}}}.dump();
  };
  const std::string dmg = "https://dl.example/a.dmg";
  const auto repeated = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  // A refused version or refused notes make the whole check fail with these messages, while update
  // wraps an accepted release.
  const CheckResult bad_version = std::unexpected(std::string("更新清单版本号无效"));
  const CheckResult bad_notes = std::unexpected(std::string("更新清单说明无效"));
  const auto update = [](std::string version, std::string notes, std::string url) {
    return CheckResult(std::optional<UpdateInfo>(UpdateInfo{std::move(version), std::move(notes), std::move(url)}));
  };
  struct Case {
    std::string what;
    std::string manifest;
    CheckResult expected;
  };
  // Limits traced by length: "9.9.9-" plus 58 letters is 64 bytes and passes, 65 is refused. Notes
  // of 4096 bytes pass; longer ones become 4093 bytes plus the 3-byte ellipsis, 4096 in all. 1366
  // Chinese characters are 4098 bytes; cutting at 4093 would split one, so 1364 characters, 4092
  // bytes, are kept before the ellipsis. The address prefix is 18 bytes, so 18 + 2030 = 2048
  // passes and 2049 falls back to kPage.
  const std::vector<Case> cases = {
      {"longest version", manifest("9.9.9-" + std::string(58, 'a'), "n", dmg),
       update("9.9.9-" + std::string(58, 'a'), "n", dmg)},
      {"version a byte too long", manifest("9.9.9-" + std::string(59, 'a'), "n", dmg), bad_version},
      {"9 MiB of version", manifest("9.9.9-" + std::string(9 << 20, 'a'), "n", dmg), bad_version},
      {"NUL in the version", manifest(std::string("9.9.9-\0", 7), "n", dmg), bad_version},
      {"ESC in the version", manifest("9.9.9-\x1b[8m", "n", dmg), bad_version},
      {"override in the version", manifest("9.9.9-\u202egpj", "n", dmg), bad_version},
      {"isolate in the version", manifest("9.9.9-\u2066x", "n", dmg), bad_version},
      {"C1 control in the version", manifest("9.9.9-\u009b", "n", dmg), bad_version},
      {"longest notes", manifest("9.9.9", std::string(4096, 'n'), dmg), update("9.9.9", std::string(4096, 'n'), dmg)},
      // Longer notes are shortened for the card, never a reason to withhold the release.
      {"notes a byte too long", manifest("9.9.9", std::string(4097, 'n'), dmg),
       update("9.9.9", std::string(4093, 'n') + "…", dmg)},
      {"9 MiB of notes", manifest("9.9.9", std::string(9 << 20, 'n'), dmg),
       update("9.9.9", std::string(4093, 'n') + "…", dmg)},
      // 1,366 characters of three bytes each: cut between two of them.
      {"long Chinese notes", manifest("9.9.9", repeated("修", 1366), dmg),
       update("9.9.9", repeated("修", 1364) + "…", dmg)},
      {"lines in the notes", manifest("9.9.9", "修复\r\n\t改进", dmg), update("9.9.9", "修复\r\n\t改进", dmg)},
      {"NUL in the notes", manifest("9.9.9", std::string("a\0b", 3), dmg), bad_notes},
      {"ESC in the notes",
       manifest("9.9.9",
                "a\x1b]8;;https://evil.example\x07"
                "b",
                dmg),
       bad_notes},
      {"DEL in the notes", manifest("9.9.9", "a\x7f", dmg), bad_notes},
      {"override in the notes", manifest("9.9.9", "\u202e修复", dmg), bad_notes},
      {"RTL mark stays", manifest("9.9.9", "a\u200fb", dmg), update("9.9.9", "a\u200fb", dmg)},
      {"NUL in the address", manifest("9.9.9", "n", std::string("https://evil.example/x\0.dmg", 27)),
       update("9.9.9", "n", kPage)},
      {"ESC in the address", manifest("9.9.9", "n", "https://evil.example/\x1b.dmg"), update("9.9.9", "n", kPage)},
      {"line break in the address", manifest("9.9.9", "n", "https://evil.example/\n.dmg"), update("9.9.9", "n", kPage)},
      {"override in the address", manifest("9.9.9", "n", "https://evil.example/\u202egmd.exe"),
       update("9.9.9", "n", kPage)},
      {"longest address", manifest("9.9.9", "n", "https://e.example/" + std::string(2048 - 18, 'x')),
       update("9.9.9", "n", "https://e.example/" + std::string(2048 - 18, 'x'))},
      {"address a byte too long", manifest("9.9.9", "n", "https://e.example/" + std::string(2048 - 17, 'x')),
       update("9.9.9", "n", kPage)},
  };
  // Against 0.1.0 on macos every 9.9.9 is newer and the macos_arm64 address is the one read. NUL,
  // ESC, DEL, C1 controls and bidirectional overrides or isolates refuse a version or notes
  // outright but only replace an address with kPage; line breaks and tabs in notes, and a
  // right-to-left mark, are kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(evaluate_manifest_json(c.manifest, "0.1.0", "macos"), c.expected);
  }
}

TEST(EvaluateManifest, Errors) {
  struct Case {
    std::string manifest;
    std::string expected;  // ending in "*": a prefix
  };
  // Structural faults all fail as parse errors: a missing version, a duplicate key, data after the
  // object, null notes or downloads, and values of the wrong type. A null download entry, by
  // contrast, is accepted above.
  const std::vector<Case> cases = {
      {R"({"version":"latest"})", "更新清单版本号无效"},
      {R"({"version":"1.2"})", "更新清单版本号无效"},
      {"not json", "更新清单解析失败: *"},
      {R"({"notes":"x"})", "更新清单解析失败: missing field `version`"},
      {R"({"version":"1.0.0","notes":null})", "更新清单解析失败: *"},
      {R"({"version":"1.0.0","downloads":null})", "更新清单解析失败: *"},
      {R"({"version":"1.0.0","version":"2.0.0"})", "更新清单解析失败: duplicate field `version`"},
      {R"({"version":"1.0.0"} {})", "更新清单解析失败: *"},
      {R"({"version":1})", "更新清单解析失败: *"},
      {R"({"version":"1.0.0","downloads":{"macos_arm64":5}})", "更新清单解析失败: *"},
  };
  for (const auto& c : cases) {
    auto result = evaluate_manifest_json(c.manifest, "0.1.0", "macos");
    ASSERT_FALSE(result) << c.manifest;
    // Parse errors carry the JSON library's own text after the prefix, so only the part before the
    // "*" is compared.
    if (c.expected.ends_with("*")) {
      EXPECT_TRUE(result.error().starts_with(c.expected.substr(0, c.expected.size() - 1))) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

class CheckForUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Cleared once, before the fake server starts, so the suite runs with no proxy settings from
    // its environment.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    // The fake answers for the main host and a mirror; the raw pointer is owned by the fixture and
    // deleted when the suite ends.
    fake_ = new testing::FakeCloudflare({"tovani.app", "mirror.tovani.app"});
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  // The server lives for the whole suite, so each test starts from the fake's reset state instead
  // of a new server.
  void SetUp() override { fake_->reset(); }
  static testing::FakeCloudflare* fake_;
};

testing::FakeCloudflare* CheckForUpdateTest::fake_ = nullptr;

TEST_F(CheckForUpdateTest, AnswersOfTheUpdateHost) {
  struct Case {
    nlohmann::json rule;
    CheckResult expected;
  };
  // Only status 200 is read as a manifest: 204, 404 and 500 fail with their status, even when the
  // body holds a newer version. A body that is not valid UTF-8 fails while reading. A 301 to the
  // mirror is followed, and the mirror's rule supplies 3.0.0.
  const std::vector<Case> cases = {
      {{{"status", 200}, {"body", R"({"version":"v0.2.0","notes":"new"})"}}, std::optional<UpdateInfo>(UpdateInfo{"0.2.0", "new", kPage})},
      {{{"status", 200}, {"body", R"({"version":"0.1.0"})"}}, std::optional<UpdateInfo>()},
      {{{"status", 404}, {"body", R"({"version":"9.0.0"})"}}, std::unexpected(std::string("检查更新失败 (HTTP 404)"))},
      {{{"status", 204}}, std::unexpected(std::string("检查更新失败 (HTTP 204)"))},
      {{{"status", 500}, {"body", "oops"}}, std::unexpected(std::string("检查更新失败 (HTTP 500)"))},
      {{{"status", 200}, {"bodyBase64", "/w=="}}, std::unexpected(std::string("读取响应失败: response body is not valid UTF-8"))},
      {{{"status", 301}, {"headers", {{"location", "https://mirror.tovani.app/latest.json"}}}},
       std::optional<UpdateInfo>(UpdateInfo{"3.0.0", "", kPage})},
  };
  // Added once, before the loop, for the redirect case to reach.
  fake_->add_rule({{"host", "mirror.tovani.app"}, {"path", "/latest.json"}, {"status", 200}, {"body", R"({"version":"3.0.0"})"}});
  for (const auto& c : cases) {
    nlohmann::json rule = c.rule;
    rule["host"] = "tovani.app";
    rule["path"] = "/latest.json";
    // Each case's rule is limited to one answer, and the loop makes one request per case against
    // 0.1.0.
    rule["times"] = 1;
    fake_->add_rule(rule);
    EXPECT_EQ(check_for_update("0.1.0", fake_->routing()), c.expected) << c.rule.dump();
  }
  // The request carries no header of the system's own.
  const auto log = fake_->requests();
  ASSERT_FALSE(log.empty());
  std::vector<std::string> names;
  for (const auto& h : log[0]["headers"]) names.push_back(h[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"host", "accept"}));
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["url"], "/latest.json");
}

TEST_F(CheckForUpdateTest, NotJsonAndTransportFailure) {
  fake_->add_rule({{"path", "/latest.json"}, {"status", 200}, {"body", "<html>"}});
  // A 200 answer whose body is not JSON fails with the parse-error prefix, not as a transport
  // error.
  auto not_json = check_for_update("0.1.0", fake_->routing());
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().starts_with("更新清单解析失败: ")) << not_json.error();

  net::Routing nowhere = fake_->routing();
  // Routing the host to a local port where the connection fails gives the network-failure prefix
  // instead.
  nowhere.routes = {{"tovani.app", "127.0.0.1:1"}};
  auto offline = check_for_update("0.1.0", nowhere);
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().starts_with("网络请求失败: ")) << offline.error();
}

}  // namespace
}  // namespace tovani::update
