/*
 * Reduces what a user types as a domain to a bare lower-case host, then derives from hosts a
 * Worker name, the zone holding a hostname, and the attached domains to detach. Each public
 * function goes through normalize_domain, so hosts compare equal whatever their scheme, case,
 * path, query or trailing dots.
 */
#include "cloudflare/domain_rules.hpp"

#include "util/text.hpp"

namespace tovani::cloudflare {
namespace {

// Capital letters are not allowed here because the input is lower-cased first. ":" lets a port
// through.
bool is_host_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

bool is_label_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

std::string_view drop_trailing_dots(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_labels(std::string_view host) {
  // Empty labels are kept: "a..b" gives ["a", "", "b"] and "" gives [""].
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

}  // namespace

std::string normalize_domain(std::string_view input) {
  std::string lowered = text::ascii_lower(text::trim(input));
  std::string_view s = lowered;
  // Lower-casing came first, so a scheme typed in capitals goes too.
  if (s.starts_with("https://")) {
    s.remove_prefix(8);
  } else if (s.starts_with("http://")) {
    s.remove_prefix(7);
  }
  const auto cut = s.find_first_of("/?#");
  if (cut != std::string_view::npos) s = s.substr(0, cut);
  // Dots go before the second trim: "host. /path" keeps its dot.
  s = text::trim(drop_trailing_dots(s));
  if (s.empty()) return {};
  for (const char c : s) {
    if (!is_host_byte(c)) return {};
  }
  return std::string(s);
}

std::string worker_name_from_domain(std::string_view host) {
  const std::string normalized = normalize_domain(host);
  const std::string suffix = "." + std::string(kWorkersDefaultDomain);
  if (!std::string_view(normalized).ends_with(suffix)) return std::string(kDefaultScriptName);
  const auto labels = split_labels(normalized);
  const auto domain_labels = split_labels(kWorkersDefaultDomain);
  // The host must be exactly "<name>.<subdomain>.<default domain>". A bare "<subdomain>.<default
  // domain>" or a deeper host gives the default script name.
  if (labels.size() != 2 + domain_labels.size()) return std::string(kDefaultScriptName);
  const std::string_view name = labels[0];
  if (name.empty()) return std::string(kDefaultScriptName);
  for (const char c : name) {
    if (!is_label_byte(c)) return std::string(kDefaultScriptName);
  }
  // A host still on the placeholder subdomain yields no name of its own.
  if (labels[1] == kPlaceholderSubdomain) return std::string(kDefaultScriptName);
  return std::string(name);
}

// The longest matching zone name wins. For host "a.shop.example.com" with zones "example.com" and
// "shop.example.com", the latter wins. On a tie, the first zone listed stays, because a later one
// must be strictly longer. A host that normalizes to empty matches nothing.
std::optional<std::string> match_zone_for_hostname(std::string_view host, const std::vector<ZonePair>& zones) {
  const std::string normalized = normalize_domain(host);
  if (normalized.empty()) return std::nullopt;
  const ZonePair* best = nullptr;
  std::size_t best_length = 0;
  for (const auto& zone : zones) {
    // Zone names are trimmed, lower-cased and stripped of trailing dots. Blank names are skipped.
    const std::string name = text::ascii_lower(drop_trailing_dots(text::trim(zone.name)));
    if (name.empty()) continue;
    // A parent zone matches only at a label boundary: "ample.com" is no parent of "example.com".
    const bool matches = normalized == name || std::string_view(normalized).ends_with("." + name);
    if (matches && (best == nullptr || name.size() > best_length)) {
      best = &zone;
      best_length = name.size();
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->id;
}

std::vector<std::string> domains_to_detach(const std::vector<DomainPair>& domains,
                                           std::optional<std::string_view> keep) {
  // With no `keep`, or one that normalizes to empty, every domain is detached.
  const std::string kept = keep ? normalize_domain(*keep) : std::string();
  std::vector<std::string> ids;
  for (const auto& domain : domains) {
    // A hostname that normalizes to empty never equals a non-empty kept host, so it is always
    // detached.
    if (kept.empty() || normalize_domain(domain.hostname) != kept) ids.push_back(domain.id);
  }
  return ids;
}

}  // namespace tovani::cloudflare
