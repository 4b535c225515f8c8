/*
 * Table tests for the four pure functions of domain_rules: normalizing a host typed by the user,
 * picking a worker name from a workers.dev host, choosing the zone that holds a host, and listing
 * the bound domains to detach. Each row gives an input and the exact result; no fake API is
 * involved.
 */
#include "cloudflare/domain_rules.hpp"

#include <gtest/gtest.h>

namespace tovani::cloudflare {
namespace {

TEST(NormalizeDomain, Table) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Per the rows: ASCII and Unicode spaces are trimmed, the host is lowercased, one scheme is
  // dropped, the text is cut at "/", "?" or "#", trailing dots go and a port stays. An underscore,
  // "@", an inner space or non-ASCII letters give an empty result, while a leading dot is kept.
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n\u3000 ", ""},
      {"  HTTPS://Photos.Example.COM/g/trip?x=1#top  ", "photos.example.com"},
      {"HTTP://example.com", "example.com"},
      {"https://", ""},
      {"http://", ""},
      {"https://http://example.com", "http:"},  // only one scheme goes; the second is cut at its "/"
      {"example.com.", "example.com"},
      {"example.com...", "example.com"},
      {"example.com./", "example.com"},
      {"example.com. /path", "example.com."},  // the dot was not last when dots went
      {"example.com. ", "example.com"},
      {"example.com:8443", "example.com:8443"},
      {"my_site.example.com", ""},
      {"user@example.com", ""},
      {"my site.example.com", ""},
      {"bücher.example", ""},
      {"例子.测试", ""},
      {".example.com", ".example.com"},
      {"www.example.com", "www.example.com"},
      {"\u00a0example.com\u2003", "example.com"},
      {"example.com?", "example.com"},
      {"#x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_domain(c.input), c.expected) << "input: [" << c.input << "]";
}

TEST(WorkerNameFromDomain, Table) {
  struct Case {
    std::string host;
    std::string expected;
  };
  // Per the rows: a name comes back lowercased. Extra labels, a missing name label, an underscore,
  // a port, or a host not ending in ".workers.dev" give the default name.
  const std::vector<Case> cases = {
      {"my-gallery.alice.workers.dev", "my-gallery"},
      {"HTTPS://My-Gallery.Alice.workers.dev/", "my-gallery"},
      {"kestrova-gallery.example.workers.dev", "kestrova-gallery"},
      {"mine.example.workers.dev", "kestrova-gallery"},
      {"my.gallery.alice.workers.dev", "kestrova-gallery"},
      {"alice.workers.dev", "kestrova-gallery"},
      {"photos.example.com", "kestrova-gallery"},
      {"", "kestrova-gallery"},
      {"my_gallery.alice.workers.dev", "kestrova-gallery"},
      {".alice.workers.dev", "kestrova-gallery"},
      {"site..workers.dev", "site"},  // an empty subdomain label is not checked further
      {"site.alice.workers.dev:443", "kestrova-gallery"},
      {"site.aliceworkers.dev", "kestrova-gallery"},
  };
  for (const auto& c : cases) EXPECT_EQ(worker_name_from_domain(c.host), c.expected) << "host: [" << c.host << "]";
}

TEST(MatchZone, Table) {
  const std::vector<ZonePair> zones = {
      {"z-parent", "example.com"},
      {"z-own", "photos.example.com"},
      {"z-other", "example.org"},
      {"z-tail", "ample.net"},
      {"z-blank", "  "},
      {"z-dots", "..."},
  };
  struct Case {
    std::string host;
    std::vector<ZonePair> zones;
    std::optional<std::string> expected;
  };
  // Per the rows: a zone matches on whole labels only, and zone names are normalized like hosts.
  // The longest matching zone wins and ties go to the first listed; blank or dots-only zones match
  // nothing.
  const std::vector<Case> cases = {
      {"photos.example.com", zones, "z-own"},
      {"www.example.com", zones, "z-parent"},
      {"example.com", zones, "z-parent"},
      {"a.b.photos.example.com", zones, "z-own"},
      {"example.net", zones, std::nullopt},  // "ample.net" is only the tail of a label
      {"notexample.com", zones, std::nullopt},
      {"HTTPS://WWW.EXAMPLE.ORG./x", zones, "z-other"},
      {"", zones, std::nullopt},
      {"www.example.com", {}, std::nullopt},
      {"www.example.com", {{"first", "example.com"}, {"second", "EXAMPLE.com"}}, "first"},
      {"www.example.com", {{"dotted", " Example.COM. "}}, "dotted"},
      {"a.example.com", {{"short", "example.com"}, {"long", "a.example.com"}, {"again", "a.example.com"}}, "long"},
  };
  for (const auto& c : cases) EXPECT_EQ(match_zone_for_hostname(c.host, c.zones), c.expected) << "host: " << c.host;
}

TEST(DomainsToDetach, Table) {
  const std::vector<DomainPair> bound = {
      {"d1", "photos.example.com"}, {"d2", "HTTPS://Photos.Example.com."}, {"d3", "old.example.com"}, {"d4", ""}};
  struct Case {
    std::vector<DomainPair> domains;
    std::optional<std::string_view> keep;
    std::vector<std::string> expected;
  };
  // Per the rows: ids are returned in list order, duplicates included, for every domain whose
  // normalized host differs from the normalized keep. No keep or a blank keep detaches all, and an
  // empty host is always detached.
  const std::vector<Case> cases = {
      {bound, std::nullopt, {"d1", "d2", "d3", "d4"}},
      {bound, "  ", {"d1", "d2", "d3", "d4"}},
      {bound, "photos.example.com", {"d3", "d4"}},
      {bound, "PHOTOS.example.com/", {"d3", "d4"}},
      {{}, "photos.example.com", {}},
      {{{"x", "a.com"}, {"x", "b.com"}}, "c.com", {"x", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(domains_to_detach(c.domains, c.keep), c.expected);
}

}  // namespace
}  // namespace tovani::cloudflare
