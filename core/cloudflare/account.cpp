/*
 * Checks an API token against the Cloudflare API and gathers the account details the rest of the
 * program works with. verify_token trims the token, lists the accounts it can reach and takes the
 * first one, then asks fetch_workers_subdomain for that account's workers subdomain. A missing
 * subdomain leaves that field empty and does not fail the check. default_domain_url joins a script
 * name, a subdomain and the workers default domain into one host name.
 */
#include "cloudflare/account.hpp"

#include "cloudflare/api.hpp"
#include "cloudflare/domain_rules.hpp"
#include "util/text.hpp"

namespace tovani::cloudflare {
Result<VerifyInfo> verify_token(std::string_view token, const net::Routing& routing) {
  const std::string_view trimmed = text::trim(token);
  // A blank or whitespace-only token fails before any request is made.
  if (trimmed.empty()) return fail(cloudflare_error("API Token 不能为空"));
  auto client = make_api_client(routing);
  // The trimmed token goes into the header, so spaces pasted around it do not break authorization.
  const std::string authorization = bearer(trimmed);

  // The listing asks for at most five accounts; only the first is used.
  auto response = send_api(client, api_request("GET", api_base() + "/accounts?per_page=5", authorization),
                           "网络请求失败: ");
  if (!response) return fail(cloudflare_error(response.error()));
  auto answer = read_answer<std::vector<AccountItem>>(*response, account_list());
  if (!answer) return fail(cloudflare_error(answer.error()));
  // An answer that parsed but reports failure carries the API's own error text.
  if (!answer->succeeded()) return fail(cloudflare_error(answer->error_text()));
  if (!answer->envelope.result) return fail(cloudflare_error("Cloudflare 返回结果为空"));
  // A missing result and an empty list fail separately, the latter pointing the user at the
  // token's permissions.
  if (answer->envelope.result->empty()) {
    return fail(cloudflare_error("未找到可访问的 Cloudflare 账户，请检查 Token 权限"));
  }
  const AccountItem& first = answer->envelope.result->front();
  // A first account with a blank id fails here rather than supplying an id that later URLs would
  // be built from.
  if (text::trim(first.id).empty()) return fail(cloudflare_error(std::string(kBlankAccountIdText)));
  VerifyInfo info;
  info.account_id = first.id;
  info.account_name = first.name.value_or("");
  // Uses the same client and authorization; any failure there gives nullopt, so verification still
  // succeeds without a subdomain.
  info.subdomain = fetch_workers_subdomain(client, authorization, info.account_id);
  return info;
}

std::optional<std::string> fetch_workers_subdomain(net::HttpClient& client, std::string_view authorization,
                                                   std::string_view account_id) {
  auto response = send_api(
      client, api_request("GET", account_url(account_id) + "/workers/subdomain", authorization),
      "");
  if (!response) return std::nullopt;
  auto result = read_answer_checked<SubdomainResult>(*response, subdomain_result_record());
  // A failed request, a failed parse, an empty answer or a missing field all give no subdomain.
  if (!result || !*result || !(*result)->subdomain) return std::nullopt;
  const std::string_view subdomain = text::trim(*(*result)->subdomain);
  // A whitespace-only subdomain counts as none.
  if (subdomain.empty()) return std::nullopt;
  return std::string(subdomain);
}

std::string default_domain_url(std::string_view script_name, std::string_view subdomain) {
  // Script site and subdomain team give site.team. followed by the workers default domain.
  return std::string(script_name) + "." + std::string(subdomain) + "." + std::string(kWorkersDefaultDomain);
}

}  // namespace tovani::cloudflare
