/*
 * Tests the pieces that make the published site's data: text and link cleanup, millisecond expiry,
 * passcode hashing, the signing secret, and the JSON writers for the site, its galleries, assets
 * and photos. Each writer is checked against an exact string, so key order, escaping and the
 * output for empty input are all fixed by these expectations.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bundle/site_data.hpp"

namespace tovani::bundle {
namespace {

TEST(SiteText, TrimsAndKeepsOnlyWebAndMailLinks) {
  struct Case {
    std::string link;
    std::string expected;
  };
  const Case cases[] = {
      {"  https://example.com/a  ", "https://example.com/a"},
      {"http://x.y", "http://x.y"},
      {"mailto:me@example.com", "mailto:me@example.com"},
      {"ftp://x.y", ""},
      {"HTTPS://x.y", ""},
      {"javascript:alert(1)", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(site_text("n", "b", c.link).link, c.expected) << c.link;
  // Name and bio are trimmed at both ends, including the escaped byte sequence before the name.
  // The link x has no accepted scheme and is dropped.
  const SiteText s = site_text("\xE3\x80\x80 名字 ", "\tbio\n", "x");
  EXPECT_EQ(s.name, "名字");
  EXPECT_EQ(s.bio, "bio");
}

TEST(SiteJson, WritesNameBioLinkInOrder) {
  EXPECT_EQ(site_json(site_text("A \"B\"", "</x>", "mailto:a@b")),
            R"({"name":"A \"B\"","bio":"\u003c/x\u003e","link":"mailto:a@b"})");
  EXPECT_EQ(site_json(SiteText{}), R"({"name":"","bio":"","link":""})");
}

TEST(ExpiresAtMs, MultipliesAndSaturates) {
  EXPECT_FALSE(expires_at_ms(std::nullopt));
  EXPECT_EQ(expires_at_ms(0), 0u);
  EXPECT_EQ(expires_at_ms(1700000000), 1700000000000u);
  // 18446744073709551 * 1000 still fits below the 64-bit maximum 18446744073709551615. One more
  // second would overflow, so the result saturates at the maximum instead of wrapping.
  EXPECT_EQ(expires_at_ms(18446744073709551ULL), 18446744073709551000ULL);
  EXPECT_EQ(expires_at_ms(18446744073709552ULL), 18446744073709551615ULL);
  EXPECT_EQ(expires_at_ms(18446744073709551615ULL), 18446744073709551615ULL);
}

TEST(PassHash, HashesTheTrimmedPasscode) {
  // The passcode is trimmed before hashing, so surrounding spaces and a newline give the same hex
  // digest as plain abc.
  EXPECT_EQ(pass_hash("  abc \n"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(pass_hash("abc"), sha256_hex("abc"));
}

// A public entry with no hash or expiry. Only the slug varies, since a blank signing secret is
// derived from slugs.
GalleryEntry entry(std::string slug) { return GalleryEntry{std::move(slug), "t", "", "public", "", std::nullopt}; }

TEST(SigningSecret, UsesTheWorkspaceSecretTrimmed) {
  const std::vector<GalleryEntry> galleries{entry("a")};
  EXPECT_EQ(signing_secret("  s3cret-value \t", galleries), "s3cret-value");
}

TEST(SigningSecret, DerivesAStableSecretFromTheSlugsWhenBlank) {
  const std::vector<GalleryEntry> ab{entry("a"), entry("b")};
  const std::vector<GalleryEntry> ba{entry("b"), entry("a")};
  const std::vector<GalleryEntry> abc{entry("a"), entry("b"), entry("c")};
  // A blank secret, empty or only whitespace, falls back to the SHA-256 hex of a fixed prefix
  // followed by the slugs joined with |, in list order. Reordering or adding a gallery changes it,
  // and no galleries hash the prefix alone.
  const std::string secret = signing_secret(" ", ab);
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(secret, signing_secret("", ab));
  EXPECT_EQ(secret, sha256_hex("tovani-site-secreta|b"));
  EXPECT_NE(secret, signing_secret("", ba));
  EXPECT_NE(secret, signing_secret("", abc));
  EXPECT_EQ(signing_secret("", {}), sha256_hex("tovani-site-secret"));
}

TEST(GalleriesJson, WritesEveryKeyInOrder) {
  EXPECT_EQ(galleries_json({}), "[]");
  const std::vector<GalleryEntry> galleries{
      GalleryEntry{"paris", "巴黎 </3", "d\n", "private", std::string(64, 'a'), 1700000000000ULL},
      GalleryEntry{"old", "Old", "", "unlisted", "", std::nullopt},
  };
  // Keys come in a fixed order, a newline is escaped, and an absent expiry is written as null
  // rather than left out.
  EXPECT_EQ(galleries_json(galleries),
            R"([{"slug":"paris","title":"巴黎 \u003c/3","description":"d\n","visibility":"private","passHash":")" +
                std::string(64, 'a') +
                R"(","expiresAt":1700000000000},{"slug":"old","title":"Old","description":"","visibility":"unlisted","passHash":"","expiresAt":null}])");
}

TEST(AssetsJson, MapsPathsToSlugsInPathOrder) {
  EXPECT_EQ(assets_json({}), "{}");
  AssetSlugs assets;
  assets["/assets/bbbbbbbbbbbbbbbb.jpg"] = {"x"};
  assets["/assets/aaaaaaaaaaaaaaaa.jpg"] = {"one", "two"};
  // Entries come out sorted by path, not in insertion order, each with its slugs in their stored
  // order.
  EXPECT_EQ(assets_json(assets),
            R"({"/assets/aaaaaaaaaaaaaaaa.jpg":["one","two"],"/assets/bbbbbbbbbbbbbbbb.jpg":["x"]})");
}

TEST(PhotosJson, WritesSrcSizeAndTexts) {
  EXPECT_EQ(photos_json({}), "[]");
  const std::vector<PagePhoto> photos{
      PagePhoto{"/assets/0123456789abcdef.jpg", 2048, 1365, "2024-03-09 07:05:00", "Canon <R5>",
                "1/250s \xE2\x80\xA8 f/2.8"},
      PagePhoto{"/assets/fedcba9876543210.jpg", 1, 1, "", "", "bad\xFF"},
  };
  EXPECT_EQ(photos_json(photos),
            R"([{"src":"/assets/0123456789abcdef.jpg","w":2048,"h":1365,"takenAt":"2024-03-09 07:05:00","camera":"Canon \u003cR5\u003e","exif":"1/250s \u2028 f/2.8"},)"
            R"({"src":"/assets/fedcba9876543210.jpg","w":1,"h":1,"takenAt":"","camera":"","exif":"bad)"
            "\xEF\xBF\xBD"
            R"("}])");
}

}  // namespace
}  // namespace tovani::bundle
