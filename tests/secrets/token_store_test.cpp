// The token store against a real gnome-keyring-daemon (see with_keyring.sh).
#include "secrets/token_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>

namespace tovani::secrets {
namespace {

// The same item as seen by another Secret Service client.
std::string secret_tool_lookup() {
  // Runs the secret-tool command-line client with the same two attributes the store uses, drops
  // its error output, and gathers everything it prints until the pipe reaches end of file.
  FILE* pipe = popen(TOVANI_SECRET_TOOL " lookup service kestrova account cloudflare-api-token 2>/dev/null", "r");
  std::string out;
  char buffer[256];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Because of SECRET_SCHEMA_DONT_MATCH_NAME, lookups match items by the service and account
// attributes alone, whatever schema name another client stored them under; the entry with a null
// name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.freedesktop.Secret.Generic",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::size_t stored_items() {
  GError* error = nullptr;
  // SECRET_SEARCH_ALL returns every matching item rather than only the first, so a duplicate left
  // by a save would raise the count above one.
  GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service", "kestrova",
                                             "account", "cloudflare-api-token", nullptr);
  EXPECT_EQ(error, nullptr);
  const std::size_t count = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  return count;
}

// Writes raw bytes as the item's secret, as a foreign client could.
void store_raw(std::string_view bytes) {
  // The explicit length lets the secret hold bytes that are not NUL-terminated or not valid UTF-8,
  // which the token store's own save path might not produce.
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error, "service",
                                    "kestrova", "account", "cloudflare-api-token", nullptr);
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr);
}

class TokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through with_keyring.sh";
    // Each test starts with no stored item; this deletion also has to succeed when nothing is
    // stored.
    ASSERT_TRUE(delete_cf_token());
  }
};

TEST_F(TokenStoreTest, MissingItemIsAbsentAndDeletes) {
  auto loaded = load_cf_token();
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_FALSE(loaded->has_value());
  EXPECT_TRUE(delete_cf_token());
}

TEST_F(TokenStoreTest, StoresTrimmedAndReadsBack) {
  ASSERT_TRUE(save_cf_token("  abc-123_TOKEN \r\n"));
  // The other client already sees the trimmed text, so the surrounding spaces and the CR LF are
  // trimmed before storing, not only when loading.
  EXPECT_EQ(secret_tool_lookup(), "abc-123_TOKEN");
  auto loaded = load_cf_token();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value_or("<none>"), "abc-123_TOKEN");
}

TEST_F(TokenStoreTest, SecondSaveReplacesAndKeepsOneItem) {
  ASSERT_TRUE(save_cf_token("first"));
  ASSERT_TRUE(save_cf_token("second"));
  EXPECT_EQ(stored_items(), 1u);
  EXPECT_EQ(load_cf_token()->value_or("<none>"), "second");
}

TEST_F(TokenStoreTest, BlankSaveDeletes) {
  for (const char* blank : {"", "   ", "\t\n", "\u3000"}) {
    ASSERT_TRUE(save_cf_token("token"));
    ASSERT_TRUE(save_cf_token(blank));
    EXPECT_EQ(stored_items(), 0u);
    auto loaded = load_cf_token();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->has_value());
  }
}

TEST_F(TokenStoreTest, StoredValuesFromOtherClients) {
  struct Case {
    std::string stored;
    std::optional<std::string> expected;
    bool fails;
  };
  // Whitespace-only text loads as no token, the no-break and em spaces are trimmed like ASCII
  // ones, and bytes that are not UTF-8 give a Keychain error rather than an absent token.
  const std::vector<Case> cases = {
      {" \n\t ", std::nullopt, false},
      {"\u00a0tok\u2003", "tok", false},
      {"tok\xff\xfe", std::nullopt, true},
  };
  for (const auto& c : cases) {
    store_raw(c.stored);
    auto loaded = load_cf_token();
    if (c.fails) {
      ASSERT_FALSE(loaded);
      EXPECT_TRUE(loaded.error().is<CoreError::Keychain>());
      EXPECT_TRUE(loaded.error().display().starts_with("系统钥匙串操作失败: ")) << loaded.error().display();
    } else {
      ASSERT_TRUE(loaded) << loaded.error().display();
      EXPECT_EQ(*loaded, c.expected);
    }
  }
}

// Without a reachable Secret Service every operation fails, distinct from a
// missing item. A fresh process, so no earlier connection is reused.
TEST(TokenStoreUnavailable, EveryOperationFails) {
  // The threadsafe style re-executes the test binary, so the child opens its own bus connection
  // instead of inheriting this process's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto check = [] {
    // Points the session bus at a socket path that does not exist, so no Secret Service can be
    // reached.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovani-bus", 1);
    const auto loaded = load_cf_token();
    const auto saved = save_cf_token("t");
    const auto deleted = delete_cf_token();
    const bool all_keychain = !loaded && loaded.error().is<CoreError::Keychain>() && !saved &&
                              saved.error().is<CoreError::Keychain>() && !deleted &&
                              deleted.error().is<CoreError::Keychain>();
    // The death test only checks the exit status, so the outcome of all three calls is folded into
    // it.
    std::exit(all_keychain ? 0 : 1);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovani::secrets
