#pragma once
// Where the published Worker answers: a custom domain of one of the
// account's zones, or the platform's Workers default domain; and the probe
// that tells whether a domain serves the site yet.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace tovani::cloudflare {

struct AttachOutcome {
  enum class Kind {
    Live,               // bound, and the probe answered as the site
    Pending,            // bound, the probe did not (yet) answer as the site
    MissingPermission,  // the token may not do a step, or it is empty
    NoMatchingZone,     // `text`: the normalised domain
    NotFound,           // the binding call answered not found
    Failed,             // `text`: the message
  };
  Kind kind = Kind::Failed;
  std::string text;

  static AttachOutcome live() { return {Kind::Live, {}}; }
  static AttachOutcome pending() { return {Kind::Pending, {}}; }
  static AttachOutcome missing_permission() { return {Kind::MissingPermission, {}}; }
  static AttachOutcome no_matching_zone(std::string domain) { return {Kind::NoMatchingZone, std::move(domain)}; }
  static AttachOutcome not_found() { return {Kind::NotFound, {}}; }
  static AttachOutcome failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  bool operator==(const AttachOutcome&) const = default;
};

struct SwitchOutcome {
  enum class Kind {
    Switched,          // default route on, removals ran to their end; `detached` counted
    DetachIncomplete,  // default route on, listing or removing failed
  };
  Kind kind = Kind::Switched;
  std::uint32_t detached = 0;
  bool missing_permission = false;

  static SwitchOutcome switched(std::uint32_t count) { return {Kind::Switched, count, false}; }
  static SwitchOutcome detach_incomplete(bool permission) { return {Kind::DetachIncomplete, 0, permission}; }
  bool operator==(const SwitchOutcome&) const = default;
};

enum class DomainCheck {
  Serving,      // answered with "x-kestrova: 1"
  NotServing,   // answered without it
  Unreachable,  // not a host with a dot, or the request failed
};

// Binds the domain to the script, removes the script's other custom domains,
// turns the default route off and probes the domain. Never fails.
AttachOutcome attach_custom_domain(std::string_view token, std::optional<std::string_view> account_id,
                                   std::string_view worker_name, std::string_view domain,
                                   const net::Routing& routing = {});

// Turns the default route on and removes every custom domain of the script.
std::expected<SwitchOutcome, std::string> switch_to_default_domain(std::string_view token,
                                                                   std::optional<std::string_view> account_id,
                                                                   std::string_view worker_name,
                                                                   const net::Routing& routing = {});

// GET https://<domain>/_kva_ping without authorisation or redirects, 8 s.
DomainCheck check_custom_domain(std::string_view domain, const net::Routing& routing = {});

// ---- Steps shared by the operations above and the deployment ----

// The given account id (trimmed), else the first account of the token.
std::expected<std::string, AttachOutcome> resolve_account(net::HttpClient& client, std::string_view authorization,
                                                          std::optional<std::string_view> account_id);

// Turns the script's route on the Workers default domain on or off.
std::expected<void, AttachOutcome> set_default_domain_enabled(net::HttpClient& client, std::string_view authorization,
                                                              std::string_view account_id,
                                                              std::string_view script_name, bool enabled);

// Removes the script's custom domains but the one to keep; the count of
// removals answered with 2xx.
std::expected<std::uint32_t, AttachOutcome> detach_other_domains(net::HttpClient& client,
                                                                 std::string_view authorization,
                                                                 std::string_view account_id,
                                                                 std::string_view script_name,
                                                                 std::optional<std::string_view> keep);

// The worker name trimmed, or the default script name when blank.
std::string script_name_for(std::string_view worker_name);

}  // namespace tovani::cloudflare
