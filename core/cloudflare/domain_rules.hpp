#pragma once
// Pure text rules for host names: what counts as a host, which Worker script
// a stored default host names, which zone a custom domain belongs to and
// which custom domains are to be removed. No input or output, no state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovani::cloudflare {

// The script name used when none can be derived.
inline constexpr std::string_view kDefaultScriptName = "kestrova-gallery";
// The platform's Workers default domain: a Worker answers at
// "<script>.<account subdomain>.workers.dev".
inline constexpr std::string_view kWorkersDefaultDomain = "workers.dev";
// The account subdomain of the placeholder host shown before the first deploy.
inline constexpr std::string_view kPlaceholderSubdomain = "example";

struct ZonePair {
  std::string id;
  std::string name;
};

struct DomainPair {
  std::string id;
  std::string hostname;  // empty when the platform gave none
};

// A bare lower-case host ("a-z0-9-.:" only) or the empty text when the input
// is not usable. Scheme, path, query, fragment and trailing dots go.
std::string normalize_domain(std::string_view input);

// The first label of "<name>.<subdomain>.workers.dev", else kDefaultScriptName.
std::string worker_name_from_domain(std::string_view host);

// Id of the longest zone name that is the host or a parent of it.
std::optional<std::string> match_zone_for_hostname(std::string_view host, const std::vector<ZonePair>& zones);

// Ids of the domains to remove, in list order: all of them, or all whose
// normalised hostname differs from the host to keep.
std::vector<std::string> domains_to_detach(const std::vector<DomainPair>& domains,
                                           std::optional<std::string_view> keep);

}  // namespace tovani::cloudflare
