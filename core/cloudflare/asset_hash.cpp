/*
 * Picks the content type sent with a site file from its path's extension, compared exactly against
 * a short list, with binary octet-stream for anything else.
 */
#include "cloudflare/asset_hash.hpp"

namespace tovani::cloudflare {

std::string_view content_type_for_path(std::string_view site_path) {
  const std::string ext = file_extension(site_path);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "application/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  return "application/octet-stream";
}

}  // namespace tovani::cloudflare
