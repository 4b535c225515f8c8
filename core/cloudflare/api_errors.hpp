#pragma once
// How a failing API answer becomes text, and which failures mean missing
// permission or not found.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloudflare/records.hpp"

namespace tovani::cloudflare {

// "[code] message", or the message alone; "未知错误" stands for a missing message.
std::string format_error_item(const CfErrorItem& item);

// The items joined by "; ", or "HTTP {status}: {first 160 characters of the
// trimmed body}", or "HTTP {status}" when the body is blank.
std::string api_error_text(std::uint16_t status, const std::vector<CfErrorItem>& errors, std::string_view body);

// Status 401 or 403, or an item with code 9109 or 10000.
bool is_permission_error(std::uint16_t status, const std::vector<CfErrorItem>& errors);

// Status 404, or an item with code 10007.
bool is_not_found_error(std::uint16_t status, const std::vector<CfErrorItem>& errors);

}  // namespace tovani::cloudflare
