#include "secrets/token_store.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "util/text.hpp"

namespace tovani::secrets {
namespace {

// The item's address. Matching ignores the schema name, so an item written
// by another Secret Service client with the same two attributes is the same item.
const SecretSchema* token_schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The handle of the item for one operation; nothing is kept between calls.
struct TokenEntry {
  const SecretSchema* schema;
  std::string service;
  std::string account;
};

TokenEntry token_entry() { return {token_schema(), std::string(kService), std::string(kAccount)}; }

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

CoreError keychain_error(const GError* error) {
  return CoreError::Keychain{error != nullptr && error->message != nullptr ? error->message : "unknown Secret Service failure"};
}

}  // namespace

Result<std::optional<std::string>> load_cf_token() {
  const TokenEntry entry = token_entry();
  GError* raw_error = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(entry.schema, nullptr, &raw_error, "service", entry.service.c_str(),
                                                    "account", entry.account.c_str(), nullptr));
  ErrorPtr error(raw_error);
  if (error) return fail(keychain_error(error.get()));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  const std::string_view stored(bytes, length);
  if (!text::is_valid_utf8(stored)) return fail(CoreError::Keychain{"the stored token is not valid UTF-8 text"});
  const std::string_view token = text::trim(stored);
  if (token.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(token));
}

Result<void> save_cf_token(std::string_view token) {
  const std::string trimmed(text::trim(token));
  if (trimmed.empty()) return delete_cf_token();
  const TokenEntry entry = token_entry();
  const std::string label = entry.service + " " + entry.account;
  GError* raw_error = nullptr;
  // The store replaces an item with the same attributes, so there is only ever one.
  const gboolean stored =
      secret_password_store_sync(entry.schema, SECRET_COLLECTION_DEFAULT, label.c_str(), trimmed.c_str(), nullptr,
                                 &raw_error, "service", entry.service.c_str(), "account", entry.account.c_str(), nullptr);
  ErrorPtr error(raw_error);
  if (error || !stored) return fail(keychain_error(error.get()));
  return {};
}

Result<void> delete_cf_token() {
  const TokenEntry entry = token_entry();
  GError* raw_error = nullptr;
  // FALSE without an error means there was nothing to delete.
  secret_password_clear_sync(entry.schema, nullptr, &raw_error, "service", entry.service.c_str(), "account",
                             entry.account.c_str(), nullptr);
  ErrorPtr error(raw_error);
  if (error) return fail(keychain_error(error.get()));
  return {};
}

}  // namespace tovani::secrets
