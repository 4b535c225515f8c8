/*
 * Builds and sends what every Cloudflare API call shares: the address base, two configured HTTP
 * clients, percent-encoded address pieces, the authorisation header and the request itself. Both
 * senders go through sent_past_rate_limits, which sends a request again after a 429 answer's
 * Retry-After wait. send_api turns a transport failure into prefixed text.
 * send_api_reporting_unknown turns it into a CoreError that carries the client's outcome_unknown
 * mark. read_envelope and read_envelope_checked read an answer as an envelope whose result is
 * ignored.
 */
#include "cloudflare/api.hpp"

#include <thread>

namespace tovani::cloudflare {
namespace {

// How long a rate-limited answer asks to wait: Retry-After in whole seconds;
// a date or anything unreadable waits a second.
std::chrono::seconds retry_after(const net::Response& response) {
  const auto value = response.header("retry-after");
  // Only one to six decimal digits are read, so stol cannot overflow. The date form and any other
  // text fall back to one second.
  if (!value || value->empty() || value->size() > 6 ||
      value->find_first_not_of("0123456789") != std::string_view::npos) {
    return std::chrono::seconds(1);
  }
  // For example, "5" waits five seconds. "0" waits nothing, so the next send goes out at once and
  // still counts as a retry.
  return std::chrono::seconds(std::stol(std::string(*value)));
}

// The platform refuses a call it rate-limits with 429 before acting on it,
// and says when to ask again: the same request goes out again then, a few
// times and within a bounded wait in all, and after that the last refusal
// is the answer.
template <class Send>
auto sent_past_rate_limits(Send send) {
  std::chrono::seconds waited{0};
  // `retries` counts re-sends. With kRateLimitRetries at 3, a request goes out at most four times.
  for (int retries = 0;; ++retries) {
    auto response = send();
    // A transport failure, any status other than 429, or a 429 after the last retry is handed back
    // unchanged.
    if (!response || response->status != 429 || retries == kRateLimitRetries) return response;
    const auto wait = retry_after(*response);
    // The budget is checked before sleeping. With waits of 30, 20 and 20 s, the third would bring
    // the total to 70 s, past the 60 s limit, so that 429 becomes the answer with no further
    // sleep.
    if (waited + wait > kRateLimitMaxWait) return response;
    std::this_thread::sleep_for(wait);
    waited += wait;
  }
}

}  // namespace

std::string api_base() { return "https://" + std::string(kApiHost) + "/client/v4"; }

net::HttpClient make_api_client(const net::Routing& routing, const ApiLimits& limits) {
  net::ClientSettings settings;
  settings.timeout = limits.call_timeout;
  settings.upload_stall_window = limits.upload_stall_window;
  settings.upload_min_bytes_per_second = limits.upload_min_bytes_per_second;
  settings.max_redirects = kApiMaxRedirects;
  settings.routing = routing;
  return net::HttpClient(std::move(settings));
}

// No redirect is followed, so a redirect comes back as the answer itself.
net::HttpClient make_probe_client(const net::Routing& routing) {
  net::ClientSettings settings;
  settings.timeout = kProbeTimeout;
  settings.max_redirects = 0;
  settings.routing = routing;
  return net::HttpClient(std::move(settings));
}

std::string url_piece(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A piece made only of dots, such as "." or "..", would read as a path step. Its dots are
  // encoded ("..": "%2E%2E"), while a dot among other bytes ("v1.2") stays as it is.
  const bool only_dots = !value.empty() && value.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // The cast to unsigned keeps bytes of 0x80 and above positive, so both nibbles index kHex
    // within 0..15. For example, byte 0xE4 becomes "%E4" and "/" becomes "%2F". An empty value
    // gives an empty piece.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~' ||
                            (byte == '.' && !only_dots);
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string account_url(std::string_view account_id) { return api_base() + "/accounts/" + url_piece(account_id); }

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

CoreError cloudflare_error(std::string message) { return CoreError::Cloudflare{std::move(message)}; }

// The second field sets outcome_unknown on the error.
CoreError outcome_unknown_error(std::string message) { return CoreError::Cloudflare{std::move(message), true}; }

std::expected<EnvelopeAnswer, std::string> read_envelope(const net::Response& response) {
  return read_answer<json::Ignored>(response, json::ignored());
}

std::expected<std::optional<json::Ignored>, std::string> read_envelope_checked(const net::Response& response) {
  return read_answer_checked<json::Ignored>(response, json::ignored());
}

std::expected<net::Response, std::string> send_api(net::HttpClient& client, const net::Request& request,
                                                   std::string_view transport_prefix) {
  auto response = sent_past_rate_limits([&] { return client.send(request); });
  if (!response) return std::unexpected(std::string(transport_prefix) + response.error());
  return response;
}

Result<net::Response> send_api_reporting_unknown(net::HttpClient& client, const net::Request& request,
                                                 std::string_view transport_prefix, std::string_view unknown_prefix) {
  // perform, unlike send, reports whether the request went out whole, and that decides which
  // prefix and error kind follow.
  auto response = sent_past_rate_limits([&] { return client.perform(request); });
  if (response) return std::move(*response);
  if (response.error().outcome_unknown) {
    return fail(outcome_unknown_error(std::string(unknown_prefix) + response.error().message));
  }
  return fail(cloudflare_error(std::string(transport_prefix) + response.error().message));
}

net::Request api_request(std::string method, std::string url, std::string_view authorization, std::string body,
                         std::string_view content_type) {
  net::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.push_back({"Authorization", std::string(authorization)});
  // A call without a body, such as a GET, carries no Content-Type header.
  if (!content_type.empty()) request.headers.push_back({"Content-Type", std::string(content_type)});
  request.body = std::move(body);
  return request;
}

}  // namespace tovani::cloudflare
