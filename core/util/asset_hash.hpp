#pragma once
// The hash by which the hosting platform knows a site file (BLAKE3 over the
// file's Base64 text and its extension). It lives here, below both the site
// builder and the deployment, so that the builder computes it once while it
// holds a file's bytes and the deployment only reads it.
#include <string>
#include <string_view>

namespace tovani::crypto {

// Text after the last "." of the path's last segment, ASCII lower-cased;
// empty when that segment has no ".".
std::string file_extension(std::string_view site_path);

// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

// First 32 of the 64 lower-case hex digits of
// BLAKE3(base64(bytes) followed by the extension).
std::string compute_cf_asset_hash(std::string_view bytes, std::string_view site_path);

}  // namespace tovani::crypto
