#include "cloudflare/multipart.hpp"

#include <unistd.h>

#include <chrono>

namespace tovani::cloudflare {

std::string multipart_boundary() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return "----kestrova-" + std::to_string(nanos < 0 ? 0 : nanos) + "-" + std::to_string(getpid());
}

std::string multipart_body(std::string_view boundary, const std::vector<MultipartPart>& parts) {
  std::size_t size = boundary.size() + 6;
  for (const auto& part : parts) size += part.bytes.size() + boundary.size() + 128;
  std::string body;
  body.reserve(size);
  for (const auto& part : parts) {
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"").append(part.name).append("\"");
    if (part.filename) body.append("; filename=\"").append(*part.filename).append("\"");
    body.append("\r\n");
    if (part.content_type) body.append("Content-Type: ").append(*part.content_type).append("\r\n");
    body.append("\r\n");
    body.append(part.bytes).append("\r\n");
  }
  body.append("--").append(boundary).append("--\r\n");
  return body;
}

std::string multipart_content_type(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

}  // namespace tovani::cloudflare
