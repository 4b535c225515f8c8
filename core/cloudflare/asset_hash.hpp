#pragma once
// How the platform knows a site file: its content type by extension and its
// asset hash (BLAKE3 over the file's Base64 text and its extension).
#include <string>
#include <string_view>

namespace tovani::cloudflare {

// Text after the last "." of the path's last segment, ASCII lower-cased;
// empty when that segment has no ".".
std::string file_extension(std::string_view site_path);

// "text/html; charset=utf-8", "image/jpeg", ... or "application/octet-stream".
std::string_view content_type_for_path(std::string_view site_path);

// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

// First 32 of the 64 lower-case hex digits of
// BLAKE3(base64(bytes) followed by the extension).
std::string compute_cf_asset_hash(std::string_view bytes, std::string_view site_path);

}  // namespace tovani::cloudflare
