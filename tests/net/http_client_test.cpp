// The transport against the local fake API over real HTTPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fake_cloudflare/fake_cloudflare.hpp"
#include "net/http_client.hpp"

namespace tovani::net {
namespace {

using testing::FakeCloudflare;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The machine's own proxy settings must not reroute these requests.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      unsetenv(name);
    fake_ = new FakeCloudflare({"api.cloudflare.com", "probe.example.com"});
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override { fake_->reset(); }

  static HttpClient client(int redirects = 10, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    ClientSettings settings;
    settings.timeout = timeout;
    settings.max_redirects = redirects;
    settings.routing = fake_->routing();
    return HttpClient(settings);
  }
  static std::string api(const std::string& path) { return "https://api.cloudflare.com" + path; }

  static FakeCloudflare* fake_;
};

FakeCloudflare* HttpClientTest::fake_ = nullptr;

TEST_F(HttpClientTest, SendsHttp11WithOnlyTheGivenHeaders) {
  auto c = client();
  auto r = c.send({"GET", api("/client/v4/accounts?per_page=5"), {{"Authorization", "Bearer test-token"}}, {}, nullptr});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("CONTENT-TYPE"), "application/json");
  EXPECT_NE(r->body.find("\"acc1\""), std::string::npos);

  const auto log = fake_->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["httpVersion"], "1.1");
  EXPECT_EQ(log[0]["url"], "/client/v4/accounts?per_page=5");
  std::vector<std::string> names;
  for (const auto& h : log[0]["headers"]) names.push_back(h[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"host", "accept", "authorization"}));
}

TEST_F(HttpClientTest, BodiesGoOutByteForByteWithEveryMethod) {
  fake_->add_rule({{"pathPrefix", "/echo"}, {"status", 200}, {"body", "{}"}});
  const std::string binary("a\0b\r\n\xff", 6);
  struct Case {
    std::string method;
    std::string body;
    std::vector<Header> headers;
  };
  const std::vector<Case> cases = {
      {"POST", R"({"enabled":true})", {{"Content-Type", "application/json"}}},
      {"PUT", binary, {{"Content-Type", "multipart/form-data; boundary=x"}}},
      {"DELETE", "", {}},
      {"GET", "", {}},
      {"POST", "", {}},
  };
  auto c = client();
  for (const auto& k : cases) {
    auto r = c.send({k.method, api("/echo"), k.headers, k.body, nullptr});
    ASSERT_TRUE(r) << k.method << ": " << r.error();
  }
  const auto log = fake_->requests();
  ASSERT_EQ(log.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method);
    EXPECT_EQ(log[i]["method"], cases[i].method);
    EXPECT_EQ(testing::base64_decode(log[i]["bodyBase64"]), cases[i].body);
    std::string content_type;
    bool expect = false;
    for (const auto& h : log[i]["headers"]) {
      if (h[0] == "content-type") content_type = h[1];
      if (h[0] == "expect") expect = true;
    }
    EXPECT_EQ(content_type, cases[i].headers.empty() ? "" : cases[i].headers[0].value);
    EXPECT_FALSE(expect);
  }
}

// Hands out its text in small pieces, as a large upload would.
class PieceStream final : public BodyStream {
 public:
  explicit PieceStream(std::string text) : text_(std::move(text)) {}
  std::uint64_t size() const override { return text_.size(); }
  std::size_t read(char* out, std::size_t max) override {
    const std::size_t n = std::min<std::size_t>({max, 3, text_.size() - at_});
    text_.copy(out, n, at_);
    at_ += n;
    return n;
  }
  void rewind() override { at_ = 0; }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

TEST_F(HttpClientTest, StreamedBodiesAreResentAfterARedirect) {
  fake_->add_rule({{"path", "/moved"}, {"status", 307}, {"headers", {{"location", "/landing"}}}});
  fake_->add_rule({{"path", "/landing"}, {"status", 200}, {"body", "{}"}});
  const std::string text = "--b\r\nstreamed body \xe2\x9c\x93\r\n--b--\r\n";
  Request request{"PUT", api("/moved"), {{"Content-Type", "multipart/form-data; boundary=b"}}, {},
                  std::make_shared<PieceStream>(text)};
  auto c = client();
  auto r = c.send(request);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  const auto log = fake_->requests();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& entry : log) {
    EXPECT_EQ(entry["method"], "PUT");
    EXPECT_EQ(testing::base64_decode(entry["bodyBase64"]), text);
  }
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswers) {
  for (int status : {400, 401, 403, 404, 409, 500, 502, 503}) {
    fake_->add_rule({{"path", "/status"}, {"times", 1}, {"status", status}, {"body", "oops"}});
    auto c = client();
    auto r = c.send({"GET", api("/status"), {}, {}, nullptr});
    ASSERT_TRUE(r) << status << ": " << r.error();
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->text().value_or("?"), "oops");
  }
}

TEST_F(HttpClientTest, FollowsRedirectsUpToTen) {
  // A chain of ten redirects arrives; an endless loop is a transport failure.
  for (int i = 0; i < 10; ++i) {
    fake_->add_rule({{"path", "/hop/" + std::to_string(i)},
                     {"status", i % 2 ? 307 : 302},
                     {"headers", {{"location", "/hop/" + std::to_string(i + 1)}}}});
  }
  fake_->add_rule({{"path", "/hop/10"}, {"status", 200}, {"body", "landed"}});
  fake_->add_rule({{"path", "/loop"}, {"status", 302}, {"headers", {{"location", "/loop"}}}});
  auto c = client();
  auto chain = c.send({"GET", api("/hop/0"), {}, {}, nullptr});
  ASSERT_TRUE(chain) << chain.error();
  EXPECT_EQ(chain->status, 200);
  EXPECT_EQ(chain->body, "landed");

  auto loop = c.send({"GET", api("/loop"), {}, {}, nullptr});
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().find("redirect"), std::string::npos) << loop.error();
}

TEST_F(HttpClientTest, WithoutRedirectsTheRedirectIsTheAnswer) {
  fake_->add_rule({{"path", "/_kva_ping"}, {"status", 301},
                   {"headers", {{"location", "https://probe.example.com/elsewhere"}, {"x-kestrova", "1"}}}});
  auto c = client(0, std::chrono::seconds(8));
  auto r = c.send({"GET", "https://probe.example.com/_kva_ping", {}, {}, nullptr});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 301);
  EXPECT_EQ(r->header("X-Kestrova"), "1");
  EXPECT_EQ(fake_->requests().size(), 1u);
}

TEST_F(HttpClientTest, BodyLimitAndUtf8) {
  const std::size_t limit = kMaxBodyBytes;
  fake_->add_rule({{"path", "/at-limit"}, {"status", 200}, {"bodyBytes", limit}});
  fake_->add_rule({{"path", "/over-limit"}, {"status", 500}, {"bodyBytes", limit + 1}});
  fake_->add_rule({{"path", "/latin1"}, {"status", 200}, {"bodyBase64", "eyJhIjoi6SJ9"}});  // {"a":"\xe9"}
  fake_->add_rule({{"path", "/chinese"}, {"status", 200}, {"body", "{\"m\":\"未知错误\"}"}});
  auto c = client();

  auto at = c.send({"GET", api("/at-limit"), {}, {}, nullptr});
  ASSERT_TRUE(at) << at.error();
  ASSERT_TRUE(at->text());
  EXPECT_EQ(at->text()->size(), limit);

  auto over = c.send({"GET", api("/over-limit"), {}, {}, nullptr});
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ(over->status, 500);
  ASSERT_FALSE(over->text());
  EXPECT_NE(over->text().error().find("10485760"), std::string::npos);

  auto latin1 = c.send({"GET", api("/latin1"), {}, {}, nullptr});
  ASSERT_TRUE(latin1) << latin1.error();
  ASSERT_FALSE(latin1->text());
  EXPECT_EQ(latin1->text().error(), "response body is not valid UTF-8");

  auto chinese = c.send({"GET", api("/chinese"), {}, {}, nullptr});
  ASSERT_TRUE(chinese) << chinese.error();
  EXPECT_EQ(chinese->text().value_or("?"), "{\"m\":\"未知错误\"}");
}

TEST_F(HttpClientTest, TimeoutCoversTheWholeCall) {
  // Before the answer it is a transport failure; inside the body a read failure.
  fake_->add_rule({{"path", "/stall"}, {"status", 200}, {"stallMs", 3000}, {"body", "{}"}});
  fake_->add_rule({{"path", "/stall-body"}, {"status", 200}, {"stallBodyMs", 3000}, {"body", "{"}});
  auto c = client(10, std::chrono::milliseconds(600));
  const auto start = std::chrono::steady_clock::now();
  auto stalled = c.send({"GET", api("/stall"), {}, {}, nullptr});
  EXPECT_FALSE(stalled);
  auto in_body = c.send({"GET", api("/stall-body"), {}, {}, nullptr});
  ASSERT_TRUE(in_body) << in_body.error();
  EXPECT_EQ(in_body->status, 200);
  EXPECT_FALSE(in_body->text());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2800));
}

TEST_F(HttpClientTest, TransportFailures) {
  struct Case {
    const char* what;
    Routing routing;
    std::string url;
  };
  Routing untrusted = fake_->routing();
  untrusted.ca_file.clear();  // the system's authorities do not know the test CA
  Routing refused = fake_->routing();
  refused.routes = {{"api.cloudflare.com", "127.0.0.1:1"}};
  Routing wrong_name = fake_->routing();
  wrong_name.routes.push_back({"other.example.net", "127.0.0.1:" + std::to_string(fake_->port())});
  const std::vector<Case> cases = {
      {"untrusted certificate", untrusted, api("/client/v4/accounts")},
      {"connection refused", refused, api("/client/v4/accounts")},
      {"certificate for another name", wrong_name, "https://other.example.net/"},
      {"plain http", fake_->routing(), "http://api.cloudflare.com/"},
  };
  for (const auto& k : cases) {
    ClientSettings settings;
    settings.max_redirects = 10;
    settings.routing = k.routing;
    HttpClient c(settings);
    auto r = c.send({"GET", k.url, {}, {}, nullptr});
    EXPECT_FALSE(r) << k.what;
    if (!r) {
      EXPECT_FALSE(r.error().empty()) << k.what;
    }
  }
}

TEST_F(HttpClientTest, UsesTheProxyFromTheEnvironment) {
  setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(fake_->proxy_port())).c_str(), 1);
  ClientSettings settings;
  settings.routing.ca_file = fake_->ca_file();  // no route: only the proxy knows where to go
  HttpClient c(settings);
  auto r = c.send({"GET", api("/client/v4/accounts?per_page=5"), {{"Authorization", "Bearer test-token"}}, {}, nullptr});
  unsetenv("https_proxy");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  const auto proxied = fake_->proxy_log();
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_EQ(proxied[0]["target"], "api.cloudflare.com:443");
}

}  // namespace
}  // namespace tovani::net
