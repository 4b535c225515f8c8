#pragma once
// The Cloudflare API token lives in the desktop's Secret Service (the login
// keyring), never in the workspace file: one item with the attributes
// service "kestrova" and account "cloudflare-api-token". Calls block briefly.
#include <optional>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace tovani::secrets {

inline constexpr std::string_view kService = "kestrova";
inline constexpr std::string_view kAccount = "cloudflare-api-token";

// The stored token, trimmed; absent when there is no item or it holds only
// white space. A value that is not UTF-8 text is an error.
Result<std::optional<std::string>> load_cf_token();

// Stores the trimmed token, replacing an earlier one; a blank token deletes
// the item instead.
Result<void> save_cf_token(std::string_view token);

// Removes the item; a missing item counts as success.
Result<void> delete_cf_token();

}  // namespace tovani::secrets
