#include "net/http_client.hpp"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "net/link_progress.hpp"
#include "util/text.hpp"

namespace tovani::net {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

using Clock = std::chrono::steady_clock;

// How a request that carries a body is bounded once connected: by what its
// connections move within the stall window, and, once an answer began, by
// the whole-call timeout for the rest of it, so an answer that trickles in
// for ever ends too.
struct UploadBound {
  LinkTally* tally = nullptr;
  StallWindow window;
  std::chrono::milliseconds answer_timeout;
  std::string too_slow_text;
  // Between the request going out on a connection and its answer's end; a
  // followed redirect connects again before it counts again.
  bool connected = false;
  std::optional<Clock::time_point> answer_began;
};

// What one transfer collects. Header blocks of interim answers (1xx) and of
// redirects that the client follows are passed over: only the final answer's
// fields stay.
struct Transfer {
  int max_redirects = 0;
  Response response;
  bool has_location = false;
  // The final answer's header block has ended: from here on a failure is a
  // failure to read the body, not a failure to get an answer.
  bool final_headers_done = false;
  bool over_limit = false;
  Clock::time_point started = Clock::now();
  std::optional<UploadBound> bound;
  // Why the progress callback ended the transfer.
  std::optional<std::string> abort_reason;
};

std::uint16_t parse_status_line(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  unsigned value = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return static_cast<std::uint16_t>(value);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    if (transfer->bound && !transfer->bound->answer_began) transfer->bound->answer_began = Clock::now();
    transfer->response.status = parse_status_line(line);
    transfer->response.headers.clear();
    transfer->response.body.clear();
    transfer->has_location = false;
    transfer->final_headers_done = false;
    return length;
  }
  if (line.empty()) {
    const int status = transfer->response.status;
    const bool interim = status >= 100 && status < 200;
    const bool followed = transfer->max_redirects > 0 && status >= 300 && status < 400 && transfer->has_location;
    if (!interim && !followed) transfer->final_headers_done = true;
    if (followed && transfer->bound) {
      transfer->bound->connected = false;
      transfer->bound->answer_began.reset();
    }
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !transfer->response.headers.empty()) {
    // A folded continuation line belongs to the field before it.
    auto& last = transfer->response.headers.back().value;
    last += ' ';
    last += trim_ows(line);
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  Header header{std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))};
  if (iequals(header.name, "location")) transfer->has_location = true;
  transfer->response.headers.push_back(std::move(header));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer->response.body.size() + length > kMaxBodyBytes) {
    // Stop receiving rather than hold an answer of any size in memory.
    transfer->over_limit = true;
    return 0;
  }
  transfer->response.body.append(data, length);
  return length;
}

std::size_t on_read(char* out, std::size_t size, std::size_t count, void* user) {
  return static_cast<BodyStream*>(user)->read(out, size * count);
}

int on_seek(void* user, curl_off_t offset, int origin) {
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  static_cast<BodyStream*>(user)->rewind();
  return CURL_SEEKFUNC_OK;
}

// The request is about to go out on an established connection (TLS done):
// from here the progress bound holds.
int on_connected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->bound && !transfer->bound->connected) {
    transfer->bound->connected = true;
    transfer->bound->window.restart();
  }
  return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->bound) return 0;
  UploadBound& bound = *transfer->bound;
  const auto now = Clock::now();
  if (bound.answer_began && now - *bound.answer_began >= bound.answer_timeout) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->started);
    transfer->abort_reason = "Operation timed out after " + std::to_string(elapsed.count()) + " milliseconds with " +
                             std::to_string(received) + " bytes received";
    return 1;
  }
  // Connecting has its own timeout and its own text.
  if (!bound.connected) return 0;
  const std::uint64_t moved = bound.tally->moved().value_or(static_cast<std::uint64_t>(received + sent));
  if (bound.window.stalled(now, moved)) {
    transfer->abort_reason = bound.too_slow_text;
    return 1;
  }
  return 0;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

// A header field must stay one line: a control character in a name or value
// (a CR LF inside a pasted token above all) would let the text after it become
// header fields of its own. Such a request is refused, never cleaned up.
std::optional<std::string> header_fault(const Header& header) {
  const auto is_control = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  };
  if (std::any_of(header.name.begin(), header.name.end(), is_control)) {
    return "a request header name holds a control character";
  }
  if (std::any_of(header.value.begin(), header.value.end(), is_control)) {
    return "request header " + header.name + " holds a control character";
  }
  return std::nullopt;
}

// The request line, the header fields and every byte of the body went out.
bool request_sent_whole(CURL* h, std::uint64_t body_size) {
  long header_bytes = 0;
  curl_off_t body_bytes = 0;
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &header_bytes);
  curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &body_bytes);
  return header_bytes > 0 && body_bytes >= 0 && static_cast<std::uint64_t>(body_bytes) == body_size;
}

std::string too_slow_text(const ClientSettings& settings) {
  return "上传速度过慢: 连续 " + std::to_string(settings.upload_stall_window.count()) + " 秒每秒传输不足 " +
         std::to_string(settings.upload_min_bytes_per_second) + " 字节，请检查网络连接";
}

std::string error_text(CURLcode code, const char* buffer) {
  if (buffer != nullptr && buffer[0] != '\0') return buffer;
  return curl_easy_strerror(code);
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::expected<std::string, std::string> Response::text() const {
  if (body_error) return std::unexpected(*body_error);
  if (!text::is_valid_utf8(body)) return std::unexpected("response body is not valid UTF-8");
  return body;
}

struct HttpClient::State {
  ClientSettings settings;
  CURL* handle = nullptr;
  // The connections of the current transfer. The socket callbacks reach it
  // through this State, which outlives every connection of the handle.
  LinkTally tally;
  ~State() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

namespace {

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket >= 0) static_cast<LinkTally*>(user)->opened(socket);
  return socket >= 0 ? socket : CURL_SOCKET_BAD;
}

int on_close_socket(void* user, curl_socket_t socket) {
  static_cast<LinkTally*>(user)->closing(socket);
  return ::close(socket);
}

}  // namespace

HttpClient::HttpClient(ClientSettings settings) : state_(std::make_unique<State>()) {
  init_curl_once();
  state_->settings = std::move(settings);
  state_->handle = curl_easy_init();
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

const ClientSettings& HttpClient::settings() const { return state_->settings; }

std::expected<Response, std::string> HttpClient::send(const Request& request) {
  auto response = perform(request);
  if (!response) return std::unexpected(std::move(response.error().message));
  return std::move(*response);
}

std::expected<Response, TransportFailure> HttpClient::perform(const Request& request) {
  CURL* h = state_->handle;
  if (h == nullptr) return std::unexpected(TransportFailure{"the HTTP client could not be created"});
  for (const auto& header : request.headers) {
    if (auto fault = header_fault(header)) return std::unexpected(TransportFailure{std::move(*fault)});
  }
  const ClientSettings& settings = state_->settings;
  // A reset keeps the handle's open connections, so the requests of one
  // operation reuse them.
  curl_easy_reset(h);

  Transfer transfer;
  transfer.max_redirects = settings.max_redirects;
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Tokens travel in these requests: never over plain HTTP, not even after a redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  const std::uint64_t body_size = request.stream ? request.stream->size() : request.body.size();
  const bool carries_upload = request.stream != nullptr || !request.body.empty();
  state_->tally.clear();
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &state_->tally);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &state_->tally);
  if (carries_upload) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    transfer.bound.emplace(UploadBound{&state_->tally,
                                       StallWindow(settings.upload_stall_window, settings.upload_min_bytes_per_second),
                                       settings.timeout, too_slow_text(settings), false, std::nullopt});
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  } else {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  }
  if (request.method != "GET" && request.method != "HEAD") curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  if (settings.max_redirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(settings.max_redirects));
    // Every redirect repeats the request with its method and body, as 307 and
    // 308 ask. Left to itself libcurl turns a POST (and with it a PUT sent
    // through the POST machinery) into a body-less request after 301, 302 and
    // 303, and the caller would take the answer to that for the upload's.
    curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  Slist connect_to;
  for (const auto& route : settings.routing.routes) append(connect_to, route.host + "::" + route.target);
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  if (!settings.routing.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.routing.ca_file.c_str());

  Slist headers;
  bool has_content_type = false;
  for (const auto& header : request.headers) {
    if (iequals(header.name, "content-type")) has_content_type = true;
    append(headers, header.name + ": " + header.value);
  }
  // Bodies go out as they are: no "Expect: 100-continue" round trip and no
  // form content type that the caller did not ask for.
  append(headers, "Expect:");
  if (!has_content_type) append(headers, "Content-Type:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  const bool has_body =
      request.stream || !request.body.empty() || request.method == "POST" || request.method == "PUT";
  if (request.stream) {
    request.stream->rewind();
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, request.stream.get());
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, request.stream.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.stream->size()));
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (code == CURLE_OK) return std::move(transfer.response);
  if (transfer.over_limit) {
    transfer.response.body_error = "response body is larger than 10485760 bytes";
    return std::move(transfer.response);
  }
  std::string message = error_text(code, error_buffer);
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.abort_reason) message = std::move(*transfer.abort_reason);
  if (transfer.final_headers_done) {
    transfer.response.body_error = std::move(message);
    return std::move(transfer.response);
  }
  const bool sent_whole = request_sent_whole(h, body_size);
  if (code == CURLE_OUT_OF_MEMORY && sent_whole) {
    // What libcurl reports for header fields longer than it keeps.
    message = "response header fields are too large";
  }
  return std::unexpected(TransportFailure{std::move(message), sent_whole});
}

}  // namespace tovani::net
