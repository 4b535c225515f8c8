// The local Cloudflare refuses what the service refuses, so a test that a
// deploy or a binding went through also proves the requests were sound.
// Raw requests, one refusal each: 400 with an error item, nothing stored, and
// the fake still answering afterwards.
#include "cloudflare/asset_hash.hpp"
#include "cloudflare/multipart.hpp"
#include "cloudflare/records.hpp"
#include "fake_api_fixture.hpp"

namespace tovani::cloudflare {
namespace {

using nlohmann::json;

// Sends hand-built requests straight to the fake's API host through net::HttpClient, so each
// refusal case controls the exact method, headers and body.
class FakeRefusalsTest : public FakeApiTest {
 protected:
  // The path is relative to /client/v4, and Content-Type is sent only when given. A transport
  // failure is reported as a test failure and returns a default-constructed Response instead of
  // dereferencing the error.
  static net::Response send(const std::string& method, const std::string& path, std::string body = {},
                            std::string content_type = {}, std::string token = "test-token") {
    net::ClientSettings settings;
    settings.timeout = std::chrono::seconds(30);
    settings.routing = routing();
    net::HttpClient client(settings);
    net::Request request;
    request.method = method;
    request.url = "https://api.cloudflare.com/client/v4" + path;
    request.headers.push_back({"Authorization", "Bearer " + token});
    if (!content_type.empty()) request.headers.push_back({"Content-Type", content_type});
    request.body = std::move(body);
    auto response = client.send(request);
    EXPECT_TRUE(response) << response.error();
    return response ? *response : net::Response{};
  }

  static net::Response send_json(const std::string& method, const std::string& path, const std::string& body) {
    return send(method, path, body, "application/json");
  }

  static net::Response send_multipart(const std::string& path, const std::vector<MultipartPart>& parts,
                                      const std::string& token = "test-token") {
    const std::string boundary = multipart_boundary();
    // Asset bucket uploads are POSTed and script uploads are PUT, chosen by path. The same
    // boundary goes into both the body and its content type.
    return send(path.starts_with("/accounts/acc1/workers/assets/") ? "POST" : "PUT", path,
                multipart_body(boundary, parts), multipart_content_type(boundary), token);
  }

  // A refusal as the service words one.
  static void expect_refused(const net::Response& response) {
    EXPECT_EQ(response.status, 400) << response.body;
    // With exceptions off, a body that is not JSON parses to a discarded value, which fails the
    // is_object check instead of throwing.
    const auto answer = json::parse(response.body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << response.body;
    EXPECT_EQ(answer["success"], false);
    ASSERT_TRUE(answer["errors"].is_array() && !answer["errors"].empty()) << response.body;
    EXPECT_TRUE(answer["errors"][0]["message"].is_string()) << response.body;
  }

  // A completion token record as the fake stores it: tied to account acc1 and one script, with an
  // empty manifest.
  static json completion(const std::string& script) {
    return {{"account", "acc1"}, {"script", script}, {"manifest", json::object()}};
  }
};

// Relative to /client/v4, like every path given to send.
const std::string kScript = "/accounts/acc1/workers/scripts/kestrova-gallery";
const std::string kWorker = "export default { fetch() { return new Response('hi'); } };";

// Metadata from the real writer with only the assets jwt set. value() throws if the writer reports
// an error.
std::string metadata_with(const std::string& jwt) {
  ScriptMetadata metadata;
  metadata.assets.jwt = jwt;
  return write_script_metadata(metadata).value();
}

// A metadata part without a filename, plus the module part with filename worker.js and the module
// content type. Each refusal case changes one of these.
std::vector<MultipartPart> script_parts(const std::string& metadata) {
  return {{"metadata", std::nullopt, "application/json", metadata},
          {"worker.js", "worker.js", "application/javascript+module", kWorker}};
}

TEST_F(FakeRefusalsTest, ScriptUploads) {
  // done-1 belongs to this script, and done-other to another script.
  fake_->set_state({{"completions", {{"done-1", completion("kestrova-gallery")}, {"done-other", completion("other-script")}}}});
  const std::string config = R"("config":{"run_worker_first":true,"html_handling":"none","not_found_handling":"none"})";
  const std::string binding = R"([{"name":"ASSETS","type":"assets"}])";
  // Hand-written metadata lets cases drop or vary main_module, bindings and assets. An empty
  // string leaves that key out entirely.
  const auto metadata = [&](const std::string& main_module, const std::string& bindings, const std::string& assets) {
    std::string text = R"({"main_module":")" + main_module + R"(","compatibility_date":"2025-04-01")";
    if (!bindings.empty()) text += R"(,"bindings":)" + bindings;
    if (!assets.empty()) text += R"(,"assets":)" + assets;
    return text + "}";
  };
  const std::string assets = R"({"jwt":"done-1",)" + config + "}";
  struct Case {
    std::string what;
    std::vector<MultipartPart> parts;
  };
  auto module_without_filename = script_parts(metadata_with("done-1"));
  module_without_filename[1].filename.reset();
  auto module_of_wrong_type = script_parts(metadata_with("done-1"));
  module_of_wrong_type[1].content_type = "application/javascript";
  const std::vector<Case> cases = {
      {"empty assets.jwt", script_parts(metadata_with(""))},
      {"no assets", script_parts(metadata("worker.js", binding, ""))},
      {"unknown completion token", script_parts(metadata_with("nope"))},
      {"completion token of another script", script_parts(metadata_with("done-other"))},
      {"main_module naming no part", script_parts(metadata("index.js", binding, assets))},
      {"no main_module", script_parts(R"({"bindings":)" + binding + R"(,"assets":)" + assets + "}")},
      {"module part without filename", module_without_filename},
      {"module part of the wrong type", module_of_wrong_type},
      {"no bindings", script_parts(metadata("worker.js", "", assets))},
      {"empty bindings", script_parts(metadata("worker.js", "[]", assets))},
      {"no assets binding", script_parts(metadata("worker.js", R"([{"name":"KV","type":"kv_namespace"}])", assets))},
      {"metadata not JSON", script_parts(R"({"main_module":"worker.js",)")},
      {"no metadata part", {script_parts("")[1]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(send_multipart(kScript, c.parts));
  }
  // After all thirteen refusals nothing is stored and done-1 is still there, so a refused upload
  // does not use up its token.
  auto state = fake_->state();
  EXPECT_TRUE(state["scripts"].empty());
  EXPECT_TRUE(state["completions"].contains("done-1"));

  // The sound upload goes through and uses its token up.
  EXPECT_EQ(send_multipart(kScript, script_parts(metadata_with("done-1"))).status, 200);
  state = fake_->state();
  EXPECT_EQ(state["scripts"]["kestrova-gallery"]["module"], kWorker);
  // The accepted upload consumed done-1, so sending it again is refused.
  EXPECT_FALSE(state["completions"].contains("done-1"));
  expect_refused(send_multipart(kScript, script_parts(metadata_with("done-1"))));
}

TEST_F(FakeRefusalsTest, CompletionTokensComeOnlyFromTheirOwnSession) {
  // A session waiting for one file: its upload token completes nothing, and
  // the token its last bucket returns serves this script alone.
  const std::string css = "body{}";
  // The asset hash is computed from both the content and its path.
  const std::string hash = compute_cf_asset_hash(css, "/a.css");
  const std::string manifest = R"({"manifest":{"/a.css":{"hash":")" + hash + R"(","size":6}}})";
  // The session reply carries an upload token and the buckets of hashes still needed. Here that is
  // one bucket with the one file.
  const auto session = json::parse(send_json("POST", kScript + "/assets-upload-session", manifest).body);
  const std::string upload_token = session["result"]["jwt"];
  ASSERT_EQ(session["result"]["buckets"], json::array({json::array({hash})}));
  // The upload token is not a completion token, so using it as assets.jwt is refused.
  expect_refused(send_multipart(kScript, script_parts(metadata_with(upload_token))));

  // The part's name and filename are both the hash, and the content is Base64, authorised by the
  // upload token. Finishing the last outstanding bucket answers 201 and carries the completion
  // token.
  const auto bucket = send_multipart("/accounts/acc1/workers/assets/upload?base64=true",
                                     {{hash, hash, "text/css; charset=utf-8", base64_encode(css)}}, upload_token);
  ASSERT_EQ(bucket.status, 201) << bucket.body;
  const std::string completion_token = json::parse(bucket.body)["result"]["jwt"];
  // The completion token is tied to kestrova-gallery, so another script cannot use it.
  expect_refused(send_multipart("/accounts/acc1/workers/scripts/other-script", script_parts(metadata_with(completion_token))));
  EXPECT_EQ(send_multipart(kScript, script_parts(metadata_with(completion_token))).status, 200);
  // The accepted script keeps the manifest announced for its session.
  EXPECT_EQ(fake_->state()["scripts"]["kestrova-gallery"]["manifest"], json::parse(manifest)["manifest"]);
}

TEST_F(FakeRefusalsTest, BucketPartsMustMatchTheirManifestEntry) {
  const std::string good = "body{}";
  const std::string good_hash = compute_cf_asset_hash(good, "/good.css");
  // Announced with one byte too many.
  const std::string sized_hash = compute_cf_asset_hash("abc", "/sized.txt");
  // Announced under the hash of other bytes of the same size.
  const std::string other_hash = compute_cf_asset_hash("xyz", "/other.txt");
  // sized.txt is announced as 4 bytes and sent as the 3 bytes "abc". other.txt is announced with
  // the hash of "xyz" and sent as "abc", the same size but other bytes.
  const std::string manifest = R"({"manifest":{"/good.css":{"hash":")" + good_hash + R"(","size":6},"/sized.txt":{"hash":")" +
                               sized_hash + R"(","size":4},"/other.txt":{"hash":")" + other_hash + R"(","size":3}}})";
  const auto session = json::parse(send_json("POST", kScript + "/assets-upload-session", manifest).body);
  const std::string upload_token = session["result"]["jwt"];
  const std::string upload = "/accounts/acc1/workers/assets/upload?base64=true";
  const MultipartPart good_part{good_hash, good_hash, "text/css; charset=utf-8", base64_encode(good)};
  struct Case {
    std::string what;
    std::vector<MultipartPart> parts;
  };
  // Each bucket except the last pairs the sound part with one faulty part. "not Base64" holds an
  // '@'. The 32-character hash was never announced. In the last case, name and filename differ.
  const std::vector<Case> cases = {
      {"size differs from the manifest", {good_part, {sized_hash, sized_hash, "text/plain", base64_encode("abc")}}},
      {"bytes differ from the hash", {good_part, {other_hash, other_hash, "text/plain", base64_encode("abc")}}},
      {"not Base64", {{good_hash, good_hash, "text/css", "b@dy{}=="}}},
      {"a hash the session does not wait for", {{std::string(32, 'a'), std::string(32, 'a'), "text/plain", base64_encode("a")}}},
      {"name and filename differ", {{good_hash, "good.css", "text/css", base64_encode(good)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(send_multipart(upload, c.parts, upload_token));
  }
  // A refused bucket keeps none of its parts, not even the sound ones.
  EXPECT_TRUE(fake_->state()["assets"].empty());
  // The sound part alone is accepted with 202, not 201, because the session still waits for the
  // other two files.
  EXPECT_EQ(send_multipart(upload, {good_part}, upload_token).status, 202);
  EXPECT_EQ(fake_->state()["assets"][good_hash]["type"], "text/css; charset=utf-8");
  // The session's token serves its own account only.
  EXPECT_EQ(send_multipart("/accounts/acc2/workers/assets/upload?base64=true", {good_part}, upload_token).status, 401);
}

TEST_F(FakeRefusalsTest, UploadSessions) {
  // In order: truncated JSON, no manifest, a manifest that is an array, a hash that is too short,
  // a negative size, a size given as a string, and a path without its leading slash.
  for (const std::string body : {
           R"({"manifest":)",
           R"({})",
           R"({"manifest":[]})",
           R"({"manifest":{"/a.css":{"hash":"abc","size":1}}})",
           R"({"manifest":{"/a.css":{"hash":"0123456789abcdef0123456789abcdef","size":-1}}})",
           R"({"manifest":{"/a.css":{"hash":"0123456789abcdef0123456789abcdef","size":"1"}}})",
           R"({"manifest":{"a.css":{"hash":"0123456789abcdef0123456789abcdef","size":1}}})",
       }) {
    SCOPED_TRACE(body);
    expect_refused(send_json("POST", kScript + "/assets-upload-session", body));
  }
  EXPECT_TRUE(fake_->state()["sessions"].empty());
}

TEST_F(FakeRefusalsTest, DomainBindings) {
  // z-com has no account field. z-far is marked as belonging to acc9.
  fake_->set_state({{"zones", {{{"id", "z-com"}, {"name", "example.com"}}, {{"id", "z-far"}, {"name", "example.net"}, {"account", "acc9"}}}}});
  const std::string bind = "/accounts/acc1/workers/domains";
  const auto binding = [](const std::string& host, const std::string& zone) {
    return R"({"hostname":")" + host + R"(","service":"kestrova-gallery","zone_id":")" + zone + R"(","environment":"production"})";
  };
  // In order: truncated JSON, an array, no hostname, an unknown zone, a host outside its zone, a
  // host that ends in the zone's letters without a dot boundary, and a zone of another account.
  for (const std::string& body : std::vector<std::string>{
           R"({"hostname":"photos.example.com",)",
           R"(["photos.example.com"])",
           R"({"service":"kestrova-gallery","zone_id":"z-com","environment":"production"})",
           binding("photos.example.com", "z-none"),
           binding("photos.example.org", "z-com"),
           binding("photos.notexample.com", "z-com"),
           binding("photos.example.net", "z-far"),
       }) {
    SCOPED_TRACE(body);
    expect_refused(send_json("PUT", bind, body));
  }
  EXPECT_TRUE(fake_->state()["domains"].empty());
  // Both a subdomain and the zone's own apex name can be bound to the zone.
  EXPECT_EQ(send_json("PUT", bind, binding("photos.example.com", "z-com")).status, 200);
  EXPECT_EQ(send_json("PUT", bind, binding("example.com", "z-com")).status, 200);
  EXPECT_EQ(fake_->state()["domains"].size(), 2u);
}

TEST_F(FakeRefusalsTest, DefaultDomainSwitch) {
  fake_->set_state({{"scripts", {{"kestrova-gallery", {{"account", "acc1"}}}}}});
  // In order: truncated JSON, enabled as a string, no enabled key, and a bare boolean instead of
  // an object.
  for (const std::string body : {R"({"enabled":)", R"({"enabled":"yes"})", R"({})", R"(true)"}) {
    SCOPED_TRACE(body);
    expect_refused(send_json("POST", kScript + "/subdomain", body));
  }
  // None of the refused bodies set the script's default route.
  EXPECT_FALSE(fake_->state()["defaultRoutes"].contains("kestrova-gallery"));
  EXPECT_EQ(send_json("POST", kScript + "/subdomain", R"({"enabled":false})").status, 200);
  EXPECT_EQ(fake_->state()["defaultRoutes"]["kestrova-gallery"], false);
}

TEST_F(FakeRefusalsTest, DomainListHoldsEveryScriptsDomains) {
  // The list is the account's, whatever the service parameter says: keeping
  // only its own script's domains is the client's job.
  const json domains = {{{"id", "d1"}, {"hostname", "a.example.com"}, {"service", "kestrova-gallery"}},
                        {{"id", "d2"}, {"hostname", "b.example.com"}, {"service", "other-script"}}};
  fake_->set_state({{"domains", domains}});
  // The service filter is sent, yet the answer holds the other script's binding too.
  const auto answer = send("GET", "/accounts/acc1/workers/domains?service=kestrova-gallery");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body)["result"], domains);
}

}  // namespace
}  // namespace tovani::cloudflare
