#pragma once
// The token check: which account a pasted token reaches, and that account's
// Workers subdomain.
#include <optional>
#include <string>
#include <string_view>

#include "model/error.hpp"
#include "net/http_client.hpp"

namespace tovani::cloudflare {

struct VerifyInfo {
  std::string account_id;              // the first account the token lists
  std::string account_name;            // empty when it has none
  std::optional<std::string> subdomain;  // trimmed; none when missing or unreadable
};

// The text of a token check whose first account has a blank id: no address
// of the API can name such an account, so it counts as no account at all.
inline constexpr std::string_view kBlankAccountIdText = "Cloudflare 返回的账户 ID 为空，请检查 Token 权限";

// Fails with CoreError::Cloudflare. Blocks up to 60 s per request.
// `routing` exists for tests; production code leaves it empty.
Result<VerifyInfo> verify_token(std::string_view token, const net::Routing& routing = {});

// The account's Workers subdomain, trimmed and not empty; none on any failure.
std::optional<std::string> fetch_workers_subdomain(net::HttpClient& client, std::string_view authorization,
                                                   std::string_view account_id);

// "<script>.<subdomain>.workers.dev"
std::string default_domain_url(std::string_view script_name, std::string_view subdomain);

}  // namespace tovani::cloudflare
