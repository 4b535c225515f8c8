#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloudflare/api_errors.hpp"
#include "cloudflare/domain_rules.hpp"
#include "cloudflare/records.hpp"
#include "update/update_check.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovani;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // A normalised host is empty or made only of host bytes. (Normalising twice
  // may differ: ". #" keeps its dot the first time, by the order of the steps.)
  const std::string host = cloudflare::normalize_domain(input);
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    if (!ok) __builtin_trap();
  }
  (void)cloudflare::worker_name_from_domain(input);
  (void)cloudflare::match_zone_for_hostname(input, {{"z", std::string(input.substr(input.size() / 2))}});

  // The error text of an answer body stays valid UTF-8 when the body is.
  auto envelope = cloudflare::read_cf_envelope<json::Ignored>(input, json::ignored());
  const auto errors = envelope ? envelope->errors : std::vector<cloudflare::CfErrorItem>{};
  const std::string message = cloudflare::api_error_text(500, errors, input);
  if (text::is_valid_utf8(input) && !text::is_valid_utf8(message)) __builtin_trap();

  (void)update::parse_semver(input);
  (void)update::evaluate_manifest_json(input, "0.1.0", "macos");
  return 0;
}
