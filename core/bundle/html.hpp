#pragma once
#include <string>
#include <string_view>

namespace tovani::bundle {

// Replaces &, <, >, the quotation mark and the apostrophe by their entities;
// every other byte is copied unchanged. Every text the builder writes into
// HTML passes through here.
std::string html_escape(std::string_view text);

}  // namespace tovani::bundle
