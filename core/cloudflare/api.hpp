#pragma once
// What every Cloudflare API call shares: the address base, the clients, the
// authorisation value, and how an answer becomes a CfEnvelope or an error text.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cloudflare/api_errors.hpp"
#include "cloudflare/api_limits.hpp"
#include "cloudflare/records.hpp"
#include "net/http_client.hpp"

namespace tovani::cloudflare {

inline constexpr std::string_view kApiHost = "api.cloudflare.com";
inline constexpr std::chrono::seconds kProbeTimeout{8};
inline constexpr int kApiMaxRedirects = 10;

// "https://api.cloudflare.com/client/v4"
std::string api_base();

// 60 s per call (uploads: bounded by progress), at most 10 redirects followed.
net::HttpClient make_api_client(const net::Routing& routing, const ApiLimits& limits = {});
// 8 s per call, no redirect followed.
net::HttpClient make_probe_client(const net::Routing& routing);

// An id or name as one piece of an address. Ids and script names the platform
// gives out are letters, digits, "-" and "_", which stay as they are; any other
// byte is percent-encoded (and a piece of only dots too), so a value from a
// workspace file or an answer can never reach another path or query.
std::string url_piece(std::string_view value);

// "https://api.cloudflare.com/client/v4/accounts/<account>"
std::string account_url(std::string_view account_id);

// "Bearer " followed by the token.
std::string bearer(std::string_view token);

// The error of the operations that fail with a CoreError (token check, deploy).
CoreError cloudflare_error(std::string message);
// The same for a request that went out whole and whose outcome no answer
// told (CoreError::Cloudflare::outcome_unknown).
CoreError outcome_unknown_error(std::string message);

// An answer read as an envelope, with what the error texts need.
template <class T>
struct ApiAnswer {
  std::uint16_t status = 0;
  CfEnvelope<T> envelope;
  std::string body;

  // Status 200..299 and success true; both must hold.
  bool succeeded() const { return status >= 200 && status <= 299 && envelope.success; }
  std::string error_text() const { return api_error_text(status, envelope.errors, body); }
  bool permission_error() const { return is_permission_error(status, envelope.errors); }
  bool not_found_error() const { return is_not_found_error(status, envelope.errors); }
};

using EnvelopeAnswer = ApiAnswer<json::Ignored>;

// The answer's body as text ("读取响应失败: {}"), then as an envelope of the
// call's result type ("HTTP {} 响应解析失败: {}").
template <class T>
std::expected<ApiAnswer<T>, std::string> read_answer(const net::Response& response, json::Reader<T> result) {
  auto text = response.text();
  if (!text) return std::unexpected("读取响应失败: " + text.error());
  auto envelope = read_cf_envelope<T>(*text, std::move(result));
  if (!envelope) {
    return std::unexpected("HTTP " + std::to_string(response.status) + " 响应解析失败: " + envelope.error());
  }
  return ApiAnswer<T>{response.status, std::move(*envelope), std::move(*text)};
}

// The result of a succeeding answer (possibly none), or the API error text.
template <class T>
std::expected<std::optional<T>, std::string> read_answer_checked(const net::Response& response,
                                                                 json::Reader<T> result) {
  auto answer = read_answer<T>(response, std::move(result));
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->succeeded()) return std::unexpected(answer->error_text());
  return std::move(answer->envelope.result);
}

// Any JSON value as result.
std::expected<EnvelopeAnswer, std::string> read_envelope(const net::Response& response);
std::expected<std::optional<json::Ignored>, std::string> read_envelope_checked(const net::Response& response);

// Sends one API request; a transport failure becomes `transport_prefix`
// followed by the client's error text (e.g. "网络请求失败: "). A call the
// platform rate-limits (429) is sent again after the wait it asks for, a few
// times, before its refusal is the answer.
std::expected<net::Response, std::string> send_api(net::HttpClient& client, const net::Request& request,
                                                   std::string_view transport_prefix);

// The same for a request whose effect the studio reports: a failure after the
// request went out whole may have been applied, so it gets `unknown_prefix`
// instead, which says that the outcome is unknown, and is marked so
// (outcome_unknown_error).
Result<net::Response> send_api_reporting_unknown(net::HttpClient& client, const net::Request& request,
                                                 std::string_view transport_prefix, std::string_view unknown_prefix);

// A request with the authorisation and, for a body, its content type.
net::Request api_request(std::string method, std::string url, std::string_view authorization,
                         std::string body = {}, std::string_view content_type = {});

}  // namespace tovani::cloudflare
