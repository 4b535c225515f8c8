#pragma once
// The one HTTP client of the library: HTTP/1.1 over TLS 1.2 or later with
// certificate verification, HTTPS only (redirects included), a timeout for
// the whole call, answers of every status handed back as answers, and proxies
// taken from the environment as libcurl reads them: https_proxy or
// HTTPS_PROXY, else all_proxy or ALL_PROXY, with no_proxy or NO_PROXY naming
// the hosts reached directly. http_proxy would serve only plain-HTTP requests,
// which this client never makes, and libcurl never reads HTTP_PROXY in upper
// case (a CGI server sets that one from a request's Proxy header). Every
// operation that talks to a server makes its own client and shares it among
// its own requests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovani::net {

// Answers larger than this are not read whole (10 MiB).
inline constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

// Where connections go. Production code leaves it empty: real hosts, the
// system's trusted certificates. Tests route host names to a local server and
// trust the certificate authority they made, so they speak real HTTPS to it.
struct Routing {
  // Host name -> "address:port" to connect to instead (any port of that host).
  struct Route {
    std::string host;
    std::string target;
  };
  std::vector<Route> routes;
  // PEM file of the certificate authorities to trust instead of the system's.
  std::string ca_file;
};

struct ClientSettings {
  // For the whole call, from connecting to the end of the body, of a request
  // that carries no body; for one that does, for connecting only.
  std::chrono::milliseconds timeout{60'000};
  // 0: a redirect answer is itself the answer.
  int max_redirects = 0;
  Routing routing;
  // A request that carries a body is bounded by its progress instead: a slow
  // link may need many minutes for a large upload, and a dead one must not
  // take longer to give up than a minute. Once connected, the call fails when
  // its connection moved fewer than `upload_min_bytes_per_second` times the
  // window within the last `upload_stall_window` (bytes the peer acknowledged
  // and bytes received together, waiting for the answer included). Bytes
  // still waiting in the system's send buffers do not count: they may take
  // minutes to drain on a slow link. Once its answer began, the rest of it
  // must arrive within `timeout`.
  std::chrono::seconds upload_stall_window{60};
  long upload_min_bytes_per_second = 1024;
};

struct Header {
  std::string name;
  std::string value;
};

struct Response {
  std::uint16_t status = 0;
  // The final answer's header fields, in the order received.
  std::vector<Header> headers;
  // Raw body bytes as far as they were received.
  std::string body;
  // Set when the body could not be received whole (over the size limit, the
  // connection failed or the timeout struck after the header fields arrived).
  std::optional<std::string> body_error;

  // Value of the first header field named `name` (compared without case).
  std::optional<std::string_view> header(std::string_view name) const;

  // The body as UTF-8 text of at most kMaxBodyBytes, or the reason it is not.
  std::expected<std::string, std::string> text() const;
};

// A body made piece by piece while it is sent, so a large upload never has
// to exist whole in memory. Its length is known in advance (it is sent with
// Content-Length, not chunked).
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to `max` of the next bytes into `out`; returns how many, 0 at the end.
  virtual std::size_t read(char* out, std::size_t max) = 0;
  // Back to the first byte: a followed redirect sends the body again.
  virtual void rewind() = 0;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  // Sent as it stands, unless `stream` is set.
  std::string body;
  std::shared_ptr<BodyStream> stream;
};

// Why a request got no answer.
struct TransportFailure {
  std::string message;
  // The request went out whole and the connection ended (or went quiet)
  // before the answer's header fields: the server may have acted on it or
  // not, and nobody can tell from here.
  bool outcome_unknown = false;
};

class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings);
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and waits for its answer. A transport failure (no
  // connection, TLS, timeout before the answer's header fields, malformed
  // HTTP, too many redirects, a redirect to anything but HTTPS) is the
  // client's error text, and so is a header field holding a control character,
  // which is refused before anything is sent. A followed redirect repeats the
  // method and the body whatever its status; the Authorization field goes to
  // the host of the request only, never to the host a redirect names.
  // A request other than GET and HEAD goes out on a connection of its own and
  // is never sent twice: libcurl would repeat it on a fresh connection when a
  // reused one dies before the answer, and an upload the server had applied
  // (a single-use token spent) would then be refused or applied twice.
  std::expected<Response, std::string> send(const Request& request);
  // The same, telling a failure after the whole request went out (its
  // outcome unknown) from one before.
  std::expected<Response, TransportFailure> perform(const Request& request);

  const ClientSettings& settings() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovani::net
