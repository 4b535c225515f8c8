/*
 * Attaches a custom domain to a Worker script, or switches the script back to the Workers default
 * domain, through the platform's REST API. Both public operations trim the token, build one API
 * client and resolve the account before anything else. The shared steps report failure as an
 * AttachOutcome, and each operation maps that to its own result. Attaching lists zones to find the
 * host's zone, binds the host, removes the other domains and turns the default route off.
 * Switching turns the default route on first, then removes every custom domain.
 * check_custom_domain probes a host through a separate probe client.
 */
#include "cloudflare/domains.hpp"

#include "cloudflare/account.hpp"
#include "cloudflare/api.hpp"
#include "cloudflare/domain_rules.hpp"
#include "util/text.hpp"

namespace tovani::cloudflare {
namespace {

// Failing answers of the binding and of the default-route switch.
AttachOutcome classify_failure(const EnvelopeAnswer& answer) {
  // Permission is tested before not found, so if both held the answer would count as missing
  // permission. Anything else becomes Failed with the answer's error text.
  if (answer.permission_error()) return AttachOutcome::missing_permission();
  if (answer.not_found_error()) return AttachOutcome::not_found();
  return AttachOutcome::failed(answer.error_text());
}

// The account's active zones, page after page: an account may hold more
// zones than one page lists, and the host's zone may be on any of them. The
// pages end with one that lists fewer than a page's worth, or once a zone
// named exactly as the host turned up (no zone can match it better).
constexpr int kZonesPerPage = 50;
// At most 200 pages of 50 zones (10,000 zones) are read; after that the loop stops and the zones
// gathered so far are matched.
constexpr int kMaxZonePages = 200;

// `host` must already be normalised, since it is compared with each normalised zone name.
// Transport and parse errors become Failed. An unsuccessful answer becomes MissingPermission or
// Failed, with no separate NotFound.
std::expected<std::vector<ZonePair>, AttachOutcome> list_zones(net::HttpClient& client, std::string_view authorization,
                                                               std::string_view account_id, std::string_view host) {
  std::vector<ZonePair> pairs;
  const std::string first_page = api_base() + "/zones?account.id=" + url_piece(account_id) +
                                 "&status=active&per_page=" + std::to_string(kZonesPerPage);
  for (int page = 1; page <= kMaxZonePages; ++page) {
    // Page 1 carries no page parameter; later pages append "&page=N" to the same query.
    const std::string url = page == 1 ? first_page : first_page + "&page=" + std::to_string(page);
    auto response = send_api(client, api_request("GET", url, authorization), "查询域名列表失败: ");
    if (!response) return std::unexpected(AttachOutcome::failed(response.error()));
    auto answer = read_answer<std::vector<ZoneItem>>(*response, zone_list());
    if (!answer) return std::unexpected(AttachOutcome::failed(answer.error()));
    if (!answer->succeeded()) {
      if (answer->permission_error()) return std::unexpected(AttachOutcome::missing_permission());
      return std::unexpected(AttachOutcome::failed(answer->error_text()));
    }
    // This counts every listed item, nameless ones included, so a full page of zones without names
    // still leads to the next page.
    const auto listed = answer->envelope.result ? answer->envelope.result->size() : 0;
    bool exact = false;
    if (answer->envelope.result) {
      for (auto& zone : *answer->envelope.result) {
        if (!zone.name) continue;
        // Both sides are normalised, so with host "shop.example.org" a zone named
        // "Shop.Example.org." matches. Zones already collected are kept and are still ranked by
        // match_zone_for_hostname.
        exact = exact || normalize_domain(*zone.name) == host;
        pairs.push_back({std::move(zone.id), std::move(*zone.name)});
      }
    }
    // For 120 zones, pages 1 and 2 list 50 each and page 3 lists 20, which stops the loop. For
    // exactly 100 zones, an empty page 3 stops it.
    if (exact || listed < static_cast<std::size_t>(kZonesPerPage)) break;
  }
  return pairs;
}

}  // namespace

// A blank or all-space name falls back to kDefaultScriptName, so attaching and switching always
// address some script.
std::string script_name_for(std::string_view worker_name) {
  const std::string_view trimmed = text::trim(worker_name);
  return std::string(trimmed.empty() ? kDefaultScriptName : trimmed);
}

std::expected<std::string, AttachOutcome> resolve_account(net::HttpClient& client, std::string_view authorization,
                                                          std::optional<std::string_view> account_id) {
  // A non-blank given id is used as it stands, with no request, so nothing here checks that it
  // exists.
  if (account_id) {
    const std::string_view given = text::trim(*account_id);
    if (!given.empty()) return std::string(given);
  }
  // Otherwise the token's accounts are listed, up to 20, and the first one in the API's order is
  // taken.
  auto response = send_api(client, api_request("GET", api_base() + "/accounts?per_page=20", authorization),
                           "网络请求失败: ");
  if (!response) return std::unexpected(AttachOutcome::failed(response.error()));
  auto answer = read_answer<std::vector<AccountItem>>(*response, account_list());
  if (!answer) return std::unexpected(AttachOutcome::failed(answer.error()));
  if (!answer->succeeded()) {
    if (answer->permission_error()) return std::unexpected(AttachOutcome::missing_permission());
    return std::unexpected(AttachOutcome::failed(answer->error_text()));
  }
  // An absent or empty account list is a failure, not an empty id.
  if (!answer->envelope.result || answer->envelope.result->empty()) {
    return std::unexpected(AttachOutcome::failed("未找到 Cloudflare 账号"));
  }
  const std::string& id = answer->envelope.result->front().id;
  // A listed account whose id is blank after trimming is rejected, so callers never build URLs
  // from an empty account id.
  if (text::trim(id).empty()) return std::unexpected(AttachOutcome::failed(std::string(kBlankAccountIdText)));
  return id;
}

std::expected<void, AttachOutcome> set_default_domain_enabled(net::HttpClient& client, std::string_view authorization,
                                                              std::string_view account_id,
                                                              std::string_view script_name, bool enabled) {
  // The route switch is a POST to the script's "/subdomain" path with one of the two fixed JSON
  // bodies.
  const std::string url = account_url(account_id) + "/workers/scripts/" + url_piece(script_name) + "/subdomain";
  const std::string_view body = enabled ? kEnableDefaultDomainBody : kDisableDefaultDomainBody;
  auto response = send_api(client, api_request("POST", url, authorization, std::string(body), "application/json"),
                           "更新默认域名状态失败: ");
  if (!response) return std::unexpected(AttachOutcome::failed(response.error()));
  auto answer = read_envelope(*response);
  if (!answer) return std::unexpected(AttachOutcome::failed(answer.error()));
  // classify_failure keeps NotFound separate; switch_to_default_domain relies on that to treat a
  // missing script as having no domains.
  if (!answer->succeeded()) return std::unexpected(classify_failure(*answer));
  return {};
}

std::expected<std::uint32_t, AttachOutcome> detach_other_domains(net::HttpClient& client,
                                                                 std::string_view authorization,
                                                                 std::string_view account_id,
                                                                 std::string_view script_name,
                                                                 std::optional<std::string_view> keep) {
  // The listing is filtered by service in the query, and each item's service is checked again
  // below.
  const std::string list_url =
      account_url(account_id) + "/workers/domains?service=" + url_piece(script_name);
  auto response = send_api(client, api_request("GET", list_url, authorization), "查询已绑定域名失败: ");
  if (!response) return std::unexpected(AttachOutcome::failed(response.error()));
  auto answer = read_answer<std::vector<WorkerDomainItem>>(*response, domain_list());
  if (!answer) return std::unexpected(AttachOutcome::failed(answer.error()));
  // Of the unsuccessful answers, only missing permission and not found get their own handling; not
  // found means zero removals.
  if (!answer->succeeded()) {
    if (answer->permission_error()) return std::unexpected(AttachOutcome::missing_permission());
    // No script, no domains: nothing to remove.
    if (answer->not_found_error()) return 0u;
    return std::unexpected(AttachOutcome::failed(answer->error_text()));
  }
  std::vector<DomainPair> pairs;
  if (answer->envelope.result) {
    for (const auto& item : *answer->envelope.result) {
      // Never touch a domain that serves another script.
      if (item.service && *item.service != script_name) continue;
      // An absent hostname becomes empty text, which differs from any kept host, so such a domain
      // is removed whenever it belongs to this script.
      pairs.push_back({item.id, item.hostname.value_or("")});
    }
  }
  std::uint32_t removed = 0;
  // Removals run in list order. The first transport failure stops them and returns Failed, which
  // drops the count of domains already removed. A non-2xx answer is not an error, only uncounted:
  // answers 200, 404 and 204 give 2.
  for (const auto& id : domains_to_detach(pairs, keep)) {
    auto deleted = send_api(client, api_request("DELETE", account_url(account_id) + "/workers/domains/" + url_piece(id), authorization),
                            "解绑旧域名失败: ");
    if (!deleted) return std::unexpected(AttachOutcome::failed(deleted.error()));
    if (deleted->status >= 200 && deleted->status <= 299) ++removed;
  }
  return removed;
}

AttachOutcome attach_custom_domain(std::string_view token, std::optional<std::string_view> account_id,
                                   std::string_view worker_name, std::string_view domain,
                                   const net::Routing& routing) {
  const std::string host = normalize_domain(domain);
  if (host.empty() || host.find('.') == std::string::npos) return AttachOutcome::failed("请输入有效的自定义域名");
  const std::string_view trimmed_token = text::trim(token);
  // A blank token is reported as missing permission without contacting the API.
  if (trimmed_token.empty()) return AttachOutcome::missing_permission();
  const std::string script = script_name_for(worker_name);
  const std::string authorization = bearer(trimmed_token);
  auto client = make_api_client(routing);

  // Each step below returns its own AttachOutcome at the first failure, so later steps run only
  // after earlier ones succeed.
  auto account = resolve_account(client, authorization, account_id);
  if (!account) return account.error();

  auto zones = list_zones(client, authorization, *account, host);
  if (!zones) return zones.error();
  const auto zone_id = match_zone_for_hostname(host, *zones);
  // With no zone equal to the host or a parent of it, the outcome carries the normalised host as
  // its text.
  if (!zone_id) return AttachOutcome::no_matching_zone(host);

  // The binding names the host, the script, the matched zone and the "production" environment.
  auto body = write_worker_domain_request({host, script, *zone_id, "production"});
  if (!body) return AttachOutcome::failed("序列化请求失败: " + body.error().display());
  auto bound = send_api(client, api_request("PUT", account_url(*account) + "/workers/domains", authorization,
                                            std::move(*body), "application/json"),
                        "绑定域名请求失败: ");
  if (!bound) return AttachOutcome::failed(bound.error());
  auto answer = read_envelope(*bound);
  if (!answer) return AttachOutcome::failed(answer.error());
  // Past this point the binding exists. The removal that follows passes `host` as the domain to
  // keep, so the new binding is never among those removed.
  if (!answer->succeeded()) return classify_failure(*answer);

  // Bound: what follows cannot undo that, so its failures stay silent.
  (void)detach_other_domains(client, authorization, *account, script, host);
  (void)set_default_domain_enabled(client, authorization, *account, script, false);
  // Only a Serving probe gives Live; NotServing and Unreachable both give Pending, because the
  // binding itself already succeeded.
  return check_custom_domain(host, routing) == DomainCheck::Serving ? AttachOutcome::live() : AttachOutcome::pending();
}

std::expected<SwitchOutcome, std::string> switch_to_default_domain(std::string_view token,
                                                                   std::optional<std::string_view> account_id,
                                                                   std::string_view worker_name,
                                                                   const net::Routing& routing) {
  // Unlike attaching, a blank token here is an error text rather than a permission outcome.
  const std::string_view trimmed_token = text::trim(token);
  if (trimmed_token.empty()) return std::unexpected(std::string("API Token 不能为空"));
  const std::string script = script_name_for(worker_name);
  const std::string authorization = bearer(trimmed_token);
  auto client = make_api_client(routing);

  auto account = resolve_account(client, authorization, account_id);
  // Only missing permission gets a message of its own; any other failure passes the outcome's text
  // through.
  if (!account) {
    if (account.error().kind == AttachOutcome::Kind::MissingPermission) {
      return std::unexpected(std::string("Token 缺少账户读取权限"));
    }
    return std::unexpected(account.error().text);
  }
  // The default route is turned on before anything is removed, so if this fails no custom domain
  // has been touched.
  auto enabled = set_default_domain_enabled(client, authorization, *account, script, true);
  if (!enabled) {
    switch (enabled.error().kind) {
      case AttachOutcome::Kind::MissingPermission:
        return std::unexpected(std::string("当前 Token 缺少权限开启默认域名"));
      case AttachOutcome::Kind::NotFound:
        // No such script yet: it has no custom domains either.
        return SwitchOutcome::switched(0);
      default:
        return std::unexpected(enabled.error().text);
    }
  }
  // With no domain to keep, every custom domain serving this script is removed.
  auto detached = detach_other_domains(client, authorization, *account, script, std::nullopt);
  if (detached) return SwitchOutcome::switched(*detached);
  // The default route is already on at this point. A failed removal is reported as incomplete,
  // flagged when the cause was permission, and no count is given.
  return SwitchOutcome::detach_incomplete(detached.error().kind == AttachOutcome::Kind::MissingPermission);
}

// Hosts are checked like attach_custom_domain checks them, but an unusable host yields Unreachable
// rather than an error.
DomainCheck check_custom_domain(std::string_view domain, const net::Routing& routing) {
  const std::string host = normalize_domain(domain);
  if (host.empty() || host.find('.') == std::string::npos) return DomainCheck::Unreachable;
  auto client = make_probe_client(routing);
  net::Request request;
  request.url = "https://" + host + "/_kva_ping";
  auto response = client.send(request);
  // The status code is not examined: any answer whose "x-kestrova" header is exactly "1" counts as
  // Serving, and any other answer counts as NotServing.
  if (!response) return DomainCheck::Unreachable;
  const auto marker = response->header("x-kestrova");
  if (marker && *marker == "1") return DomainCheck::Serving;
  return DomainCheck::NotServing;
}

}  // namespace tovani::cloudflare
