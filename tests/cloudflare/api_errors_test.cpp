/*
 * Table tests for pure helpers with no network. One set turns an answer's status, error items and
 * raw body into display text and into the permission and not-found classes. The other is
 * url_piece, which escapes one URL path segment.
 */
#include "cloudflare/api_errors.hpp"

#include <gtest/gtest.h>

namespace tovani::cloudflare {
namespace {

// With error items the body is ignored and each item becomes "[code] message", joined by
// semicolons. A missing code drops the bracket, and a missing message becomes the fallback text.
// With no items, the trimmed body follows "HTTP status", cut to 160 characters, and a blank body
// leaves "HTTP status" alone.
TEST(ApiErrorText, Table) {
  const std::string long_body = "  " + std::string(500, 'x') + "  ";
  // 159 ASCII letters then multi-byte characters: the cut falls after the 160th character.
  const std::string multibyte = std::string(159, 'a') + "错误信息";
  struct Case {
    std::uint16_t status;
    std::vector<CfErrorItem> errors;
    std::string body;
    std::string expected;
  };
  // Trimming also removes U+3000, as the 404 case shows. The 502 case keeps 159 letters plus one
  // whole Chinese character, so the cut counts characters, not bytes.
  const std::vector<Case> cases = {
      {400, {{9109, "Invalid access token"}, {10000, "Authentication error"}}, "ignored",
       "[9109] Invalid access token; [10000] Authentication error"},
      {400, {{std::nullopt, "no code"}}, "", "no code"},
      {400, {{7, std::nullopt}}, "", "[7] 未知错误"},
      {400, {{std::nullopt, std::nullopt}}, "", "未知错误"},
      {400, {{-5, "negative"}}, "", "[-5] negative"},
      {500, {}, long_body, "HTTP 500: " + std::string(160, 'x')},
      {502, {}, multibyte, "HTTP 502: " + std::string(159, 'a') + "错"},
      {503, {}, " \n\t ", "HTTP 503"},
      {200, {}, "", "HTTP 200"},
      {404, {}, "\u3000not here\u3000", "HTTP 404: not here"},
  };
  for (const auto& c : cases) EXPECT_EQ(api_error_text(c.status, c.errors, c.body), c.expected);
}

// A 401 or 403 status, or any item coded 10000 or 9109, marks a permission error. A 404, or any
// item coded 10007, marks not found. The two checks are independent, so 403 with 10007 is both.
TEST(Classification, Table) {
  struct Case {
    std::uint16_t status;
    std::vector<CfErrorItem> errors;
    bool permission;
    bool not_found;
  };
  const std::vector<Case> cases = {
      {401, {}, true, false},
      {403, {}, true, false},
      {400, {{10000, "auth"}}, true, false},
      {400, {{9109, "token"}}, true, false},
      {404, {}, false, true},
      {400, {{10007, "missing"}}, false, true},
      {400, {{1, "a"}, {10007, "b"}}, false, true},
      {403, {{10007, "both"}}, true, true},
      {400, {{std::nullopt, "x"}}, false, false},
      {500, {}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_permission_error(c.status, c.errors), c.permission) << c.status;
    EXPECT_EQ(is_not_found_error(c.status, c.errors), c.not_found) << c.status;
  }
}

}  // namespace
}  // namespace tovani::cloudflare

#include "cloudflare/api.hpp"

namespace tovani::cloudflare {
namespace {

// Letters, digits, hyphen, underscore, tilde and dot stay as they are, except that a segment made
// only of dots is encoded in full. That way it cannot act as . or .. in the path, while
// "../../zones" keeps its dots. Everything else, each UTF-8 byte included, becomes uppercase %XX.
TEST(UrlPiece, IdsStayAndEverythingElseIsEncoded) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"kestrova-gallery", "kestrova-gallery"},
      {"My_Script~1.2", "My_Script~1.2"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"../../zones", "..%2F..%2Fzones"},
      {"a?b=c&d#e", "a%3Fb%3Dc%26d%23e"},
      {"a b%", "a%20b%25"},
      {"画廊", "%E7%94%BB%E5%BB%8A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_piece(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace tovani::cloudflare
