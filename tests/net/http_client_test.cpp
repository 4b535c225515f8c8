// The transport against the local fake API over real HTTPS.
#include "net/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>

#include "fake_cloudflare/fake_cloudflare.hpp"
#include "util/text.hpp"

namespace tovani::net {
namespace {

using testing::FakeCloudflare;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The machine's own proxy settings must not reroute these requests.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"})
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

  // Lets the answers that rules hold back go a minute from now, unless the
  // test ends first: a client that waits for them gets them then, and its
  // test fails instead of hanging.
  static std::jthread release_held_answers_later() {
    return std::jthread([](const std::stop_token& stop) {
      std::mutex mutex;
      std::condition_variable_any never_notified;
      std::unique_lock lock(mutex);
      never_notified.wait_for(lock, stop, std::chrono::seconds(60), [] { return false; });
      if (!stop.stop_requested()) fake_->release_held();
    });
  }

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

TEST_F(HttpClientTest, RedirectsRepeatTheMethodAndTheBody) {
  // Whatever the redirect's status, the landing request is the same request:
  // an upload never arrives as a body-less request that answers success.
  fake_->add_rule({{"path", "/landing"}, {"status", 200}, {"body", "{}"}});
  const std::string text = "--b\r\nbody \xe2\x9c\x93\0\r\n--b--\r\n";
  for (const int status : {301, 302, 303, 307, 308}) {
    for (const std::string method : {"POST", "PUT"}) {
      for (const bool streamed : {false, true}) {
        SCOPED_TRACE(method + " " + std::to_string(status) + (streamed ? " streamed" : " in memory"));
        fake_->reset_log();
        fake_->add_rule({{"path", "/moved"}, {"times", 1}, {"status", status}, {"headers", {{"location", "/landing"}}}});
        Request request{method, api("/moved"), {{"Content-Type", "multipart/form-data; boundary=b"}}, {}, nullptr};
        if (streamed) {
          request.stream = std::make_shared<PieceStream>(text);
        } else {
          request.body = text;
        }
        auto c = client();
        auto r = c.send(request);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->status, 200);
        const auto log = fake_->requests();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1]["url"], "/landing");
        for (const auto& entry : log) {
          EXPECT_EQ(entry["method"], method);
          EXPECT_EQ(testing::base64_decode(entry["bodyBase64"]), text);
        }
      }
    }
  }
}

TEST_F(HttpClientTest, HeaderFieldsWithControlCharactersAreRefused) {
  // A line break in a pasted token must not smuggle in header fields of its
  // own: nothing is sent, and the error says why.
  struct Case {
    Header header;
    std::string error;
  };
  const std::string authorization_error = "request header Authorization holds a control character";
  const std::vector<Case> cases = {
      {{"Authorization", "Bearer tok\r\nX-Injected: yes"}, authorization_error},
      {{"Authorization", "Bearer tok\nX-Injected: yes"}, authorization_error},
      {{"Authorization", "Bearer tok\r"}, authorization_error},
      {{"Authorization", std::string("Bearer tok\0X", 12)}, authorization_error},
      {{"Authorization", "Bearer tok\x7f"}, authorization_error},
      {{"Authorization", "Bearer\ttok"}, authorization_error},
      {{"X-Injected\r\nAuthorization", "Bearer test-token"}, "a request header name holds a control character"},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.header.name + ": " + k.header.value);
    auto r = c.send({"GET", api("/client/v4/accounts?per_page=5"), {{"Accept-Language", "zh"}, k.header}, {}, nullptr});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.error);
  }
  EXPECT_TRUE(fake_->requests().empty());
  // The same client still sends a clean request.
  auto clean = c.send({"GET", api("/client/v4/accounts?per_page=5"), {{"Authorization", "Bearer test-token"}}, {}, nullptr});
  ASSERT_TRUE(clean) << clean.error();
  EXPECT_EQ(clean->status, 200);
}

TEST_F(HttpClientTest, HttpsOnlyEvenAfterARedirect) {
  // A plain-HTTP listener that would answer success sits behind the host; the
  // client must never reach it, neither asked directly nor redirected there.
  Routing routing = fake_->routing();
  routing.routes.push_back({"plain.example.net", "127.0.0.1:" + std::to_string(fake_->plain_port())});
  fake_->add_rule({{"path", "/to-plain"}, {"status", 302}, {"headers", {{"location", "http://plain.example.net/landing"}}}});
  fake_->add_rule({{"path", "/to-plain-put"}, {"status", 307}, {"headers", {{"location", "http://plain.example.net/landing"}}}});
  ClientSettings settings;
  settings.max_redirects = 10;
  settings.routing = routing;
  HttpClient c(settings);
  const std::vector<Request> requests = {
      {"GET", "http://plain.example.net/client/v4/accounts", {{"Authorization", "Bearer test-token"}}, {}, nullptr},
      {"GET", api("/to-plain"), {{"Authorization", "Bearer test-token"}}, {}, nullptr},
      {"PUT", api("/to-plain-put"), {{"Authorization", "Bearer test-token"}}, "secret body", nullptr},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method + " " + request.url);
    auto r = c.send(request);
    EXPECT_FALSE(r) << "status " << r->status;
  }
  EXPECT_TRUE(fake_->plain_log().empty()) << fake_->plain_log().dump();
}

TEST_F(HttpClientTest, AuthorizationStaysWithItsHost) {
  fake_->add_rule({{"path", "/same-host"}, {"status", 302}, {"headers", {{"location", "/landing"}}}});
  fake_->add_rule({{"path", "/other-host"}, {"status", 307}, {"headers", {{"location", "https://probe.example.com/landing"}}}});
  fake_->add_rule({{"path", "/landing"}, {"status", 200}, {"body", "{}"}});
  auto c = client();
  for (const std::string path : {"/same-host", "/other-host"}) {
    auto r = c.send({"POST", api(path), {{"Authorization", "Bearer test-token"}}, "{}", nullptr});
    ASSERT_TRUE(r) << path << ": " << r.error();
    EXPECT_EQ(r->status, 200);
  }
  const auto log = fake_->requests();
  ASSERT_EQ(log.size(), 4u);
  const auto authorization = [](const nlohmann::json& entry) {
    for (const auto& h : entry["headers"]) {
      if (h[0] == "authorization") return h[1].get<std::string>();
    }
    return std::string("<none>");
  };
  EXPECT_EQ(log[1]["host"], "api.cloudflare.com");
  EXPECT_EQ(authorization(log[1]), "Bearer test-token");
  EXPECT_EQ(log[2]["url"], "/other-host");
  EXPECT_EQ(authorization(log[2]), "Bearer test-token");
  EXPECT_EQ(log[3]["host"], "probe.example.com");
  EXPECT_EQ(log[3]["url"], "/landing");
  EXPECT_EQ(authorization(log[3]), "<none>");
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

// The fake never finishes these answers by itself: only the client's
// timeout ends the calls. Before the answer it is a transport failure;
// inside the body a read failure.
TEST_F(HttpClientTest, TimeoutCoversTheWholeCall) {
  fake_->add_rule({{"path", "/stall"}, {"status", 200}, {"hold", "answer"}, {"body", "{}"}});
  fake_->add_rule({{"path", "/stall-body"}, {"status", 200}, {"hold", "body"}, {"body", "{"}});
  // A client that waited past its timeout would wait for ever: long after
  // it, the held answers are let go, so such a client gets them whole and
  // this test fails instead of hanging.
  const std::jthread release_later = release_held_answers_later();
  auto c = client(10, std::chrono::seconds(5));
  auto stalled = c.send({"GET", api("/stall"), {}, {}, nullptr});
  ASSERT_FALSE(stalled) << stalled->body;
  EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();
  auto in_body = c.send({"GET", api("/stall-body"), {}, {}, nullptr});
  ASSERT_TRUE(in_body) << in_body.error();
  EXPECT_EQ(in_body->status, 200);
  ASSERT_FALSE(in_body->text()) << in_body->body;
  EXPECT_NE(in_body->text().error().find("timed out"), std::string::npos) << in_body->text().error();
}

// A request other than GET and HEAD is never sent twice, though libcurl would
// repeat one whose reused connection died before the answer; and a failure
// after the whole request went out says the outcome is unknown.
TEST_F(HttpClientTest, LostAnswersAreNeverResentAndTheirOutcomeIsUnknown) {
  fake_->add_rule({{"path", "/drop"}, {"destroy", true}});
  for (const std::string method : {"POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    fake_->reset_log();
    auto c = client();
    // A first answer leaves a connection to reuse.
    ASSERT_TRUE(c.send({"GET", api("/client/v4/accounts?per_page=5"), {}, {}, nullptr}));
    auto r = c.perform({method, api("/drop"), {{"Content-Type", "text/plain"}}, std::string(1000, 'x'), nullptr});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().outcome_unknown) << r.error().message;
    const auto log = fake_->requests();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& e) { return e["url"] == "/drop"; }), 1) << log.dump();
  }

  struct Case {
    const char* what;
    Routing routing;
    Header header;
  };
  Routing refused = fake_->routing();
  refused.routes = {{"api.cloudflare.com", "127.0.0.1:1"}};
  const std::vector<Case> before_sending = {
      {"connection refused", refused, {"Accept", "*/*"}},
      {"header field refused", fake_->routing(), {"X-Bad", "a\r\nb"}},
  };
  for (const auto& k : before_sending) {
    ClientSettings settings;
    settings.routing = k.routing;
    HttpClient c(settings);
    auto r = c.perform({"POST", api("/drop"), {k.header}, "{}", nullptr});
    ASSERT_FALSE(r) << k.what;
    EXPECT_FALSE(r.error().outcome_unknown) << k.what << ": " << r.error().message;
  }
}

// An upload is bounded by its progress, not by the whole-call limit: a slow
// answer after it is no failure, a missing one is, once the window passes.
TEST_F(HttpClientTest, UploadsAreBoundedByProgress) {
  fake_->add_rule({{"path", "/slow"}, {"status", 200}, {"stallMs", 2000}, {"body", "{}"}});
  fake_->add_rule({{"path", "/never"}, {"status", 200}, {"hold", "answer"}, {"body", "{}"}});
  // Long after the window, the held answer is let go: a client without the
  // bound gets it and this test fails instead of hanging.
  const std::jthread release_later = release_held_answers_later();
  ClientSettings settings;
  settings.timeout = std::chrono::seconds(1);
  settings.upload_stall_window = std::chrono::seconds(3);
  settings.routing = fake_->routing();
  HttpClient c(settings);
  const std::string upload(1 << 20, 'u');

  auto slow = c.perform({"POST", api("/slow"), {}, upload, nullptr});
  ASSERT_TRUE(slow) << slow.error().message;
  EXPECT_EQ(slow->status, 200);

  // Without a body the whole-call limit holds.
  auto get = c.perform({"GET", api("/slow"), {}, {}, nullptr});
  ASSERT_FALSE(get);
  EXPECT_NE(get.error().message.find("timed out"), std::string::npos) << get.error().message;

  auto never = c.perform({"POST", api("/never"), {}, upload, nullptr});
  ASSERT_FALSE(never) << never->body;
  EXPECT_EQ(never.error().message, "上传速度过慢: 连续 3 秒每秒传输不足 1024 字节，请检查网络连接");
  EXPECT_TRUE(never.error().outcome_unknown);
}

// An answer that never ends is bounded in time, not only by its size: a
// server that answers at once and then sends its body a few bytes at a time
// (fast enough for the progress bound) is cut off once the whole-call limit
// has passed since the answer began, with or without an upload before it.
TEST_F(HttpClientTest, AnAnswerThatNeverEndsIsBoundedInTime) {
  fake_->add_rule(
      {{"path", "/trickle"}, {"status", 200}, {"trickle", 4096}, {"body", "{\"success\":true,\"result\":"}});
  // Long after the limit the trickle ends the answer: a client without the
  // bound receives it whole and this test fails instead of hanging.
  const std::jthread release_later = release_held_answers_later();
  ClientSettings settings;
  settings.timeout = std::chrono::seconds(2);
  settings.upload_stall_window = std::chrono::seconds(1);
  settings.routing = fake_->routing();
  HttpClient c(settings);
  for (const std::string method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto r = c.perform({method, api("/trickle"), {}, method == "POST" ? std::string(64 * 1024, 'u') : "", nullptr});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    ASSERT_TRUE(r->body_error);
    EXPECT_TRUE(r->body_error->starts_with("Operation timed out after ")) << *r->body_error;
    // Cut off after about two seconds of four kilobytes each, not at the size limit.
    EXPECT_LT(r->body.size(), std::size_t{64 * 1024});
  }
}

// libcurl keeps no header field of any size; what it refuses is an answer
// too large, not a lack of memory.
TEST_F(HttpClientTest, HugeHeaderFieldsAreAnAnswerTooLarge) {
  fake_->add_rule({{"path", "/huge-header"}, {"status", 200}, {"headerBytes", 5 << 20}, {"body", "{}"}});
  auto r = client().send({"GET", api("/huge-header"), {}, {}, nullptr});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "response header fields are too large");
}

// A listener that takes the connection and never answers the TLS handshake,
// so an upload never gets going.
class SilentListener {
 public:
  SilentListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 8) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listener";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (socket_ >= 0) ::close(socket_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(HttpClientTest, TransportFailures) {
  struct Case {
    const char* what;
    Routing routing;
    std::string url;
    // Part of the error text, when it matters.
    std::string says;
  };
  const SilentListener silent;
  Routing untrusted = fake_->routing();
  untrusted.ca_file.clear();  // the system's authorities do not know the test CA
  Routing refused = fake_->routing();
  refused.routes = {{"api.cloudflare.com", "127.0.0.1:1"}};
  Routing wrong_name = fake_->routing();
  wrong_name.routes.push_back({"other.example.net", "127.0.0.1:" + std::to_string(fake_->port())});
  Routing no_handshake = fake_->routing();
  no_handshake.routes = {{"api.cloudflare.com", silent.target()}};
  const std::vector<Case> cases = {
      {"untrusted certificate", untrusted, api("/client/v4/accounts"), ""},
      {"connection refused", refused, api("/client/v4/accounts"), ""},
      {"certificate for another name", wrong_name, "https://other.example.net/", ""},
      // Never connected, so never too slow: the connect timeout and its text,
      // though the progress window is the shorter one.
      {"TLS handshake never completes", no_handshake, api("/client/v4/accounts"), "time"},
  };
  for (const auto& k : cases) {
    for (const bool upload : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (upload ? ", upload" : ""));
      ClientSettings settings;
      settings.max_redirects = 10;
      settings.timeout = std::chrono::seconds(2);
      settings.upload_stall_window = std::chrono::seconds(1);
      settings.routing = k.routing;
      HttpClient c(settings);
      auto r = c.perform({upload ? "POST" : "GET", k.url, {}, upload ? std::string(64 * 1024, 'u') : "", nullptr});
      ASSERT_FALSE(r);
      EXPECT_FALSE(r.error().message.empty());
      EXPECT_FALSE(r.error().outcome_unknown) << r.error().message;
      EXPECT_EQ(r.error().message.find("上传速度过慢"), std::string::npos) << r.error().message;
      EXPECT_NE(text::ascii_lower(r.error().message).find(k.says), std::string::npos) << r.error().message;
    }
  }
}

TEST_F(HttpClientTest, UsesTheProxyFromTheEnvironment) {
  // The variables an HTTPS request reads, in either case; HTTP_PROXY is never
  // read, and the no-proxy list sends its hosts past the proxy.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(fake_->proxy_port());
  struct Case {
    std::vector<std::pair<std::string, std::string>> environment;
    bool proxied;
  };
  const std::vector<Case> cases = {
      {{{"https_proxy", proxy}}, true},
      {{{"HTTPS_PROXY", proxy}}, true},
      {{{"all_proxy", proxy}}, true},
      {{{"ALL_PROXY", proxy}}, true},
      {{{"HTTP_PROXY", proxy}, {"http_proxy", proxy}}, false},
      {{{"HTTPS_PROXY", proxy}, {"no_proxy", "api.cloudflare.com"}}, false},
      {{{"https_proxy", proxy}, {"NO_PROXY", "cloudflare.com"}}, false},
  };
  for (const auto& k : cases) {
    std::string names;
    for (const auto& [name, value] : k.environment) {
      setenv(name.c_str(), value.c_str(), 1);
      names += name + " ";
    }
    SCOPED_TRACE(names);
    fake_->reset_log();
    // Only the proxy knows where a proxied request goes; a direct one is routed to the fake.
    ClientSettings settings;
    if (k.proxied) {
      settings.routing.ca_file = fake_->ca_file();
    } else {
      settings.routing = fake_->routing();
    }
    HttpClient c(settings);
    auto r = c.send({"GET", api("/client/v4/accounts?per_page=5"), {{"Authorization", "Bearer test-token"}}, {}, nullptr});
    for (const auto& [name, value] : k.environment) unsetenv(name.c_str());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    const auto proxied = fake_->proxy_log();
    if (k.proxied) {
      ASSERT_EQ(proxied.size(), 1u);
      EXPECT_EQ(proxied[0]["target"], "api.cloudflare.com:443");
    } else {
      EXPECT_TRUE(proxied.empty()) << proxied.dump();
    }
  }
}

}  // namespace
}  // namespace tovani::net
