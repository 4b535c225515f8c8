#pragma once
// How the platform knows a site file: its content type by extension and its
// asset hash (BLAKE3 over the file's Base64 text and its extension; the site
// builder computes it, see util/asset_hash.hpp).
#include <string_view>

#include "util/asset_hash.hpp"

namespace tovani::cloudflare {

using crypto::base64_encode;
using crypto::compute_cf_asset_hash;
using crypto::file_extension;

// "text/html; charset=utf-8", "image/jpeg", ... or "application/octet-stream".
std::string_view content_type_for_path(std::string_view site_path);

}  // namespace tovani::cloudflare
