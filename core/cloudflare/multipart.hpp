#pragma once
// multipart/form-data bodies, written by hand so every byte is known.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"

namespace tovani::cloudflare {

struct MultipartPart {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  std::string bytes;
};

// "----kestrova-<ns since the epoch>-<pid>", new for every request.
std::string multipart_boundary();

// The parts in order, each opened by "--boundary", then the closing line.
// Names and filenames are written as they are, without escaping.
std::string multipart_body(std::string_view boundary, const std::vector<MultipartPart>& parts);

// A part whose bytes stay where they are (in the site bundle) until sent;
// with `base64` they go out as their standard Base64 text.
struct StreamedPart {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  std::string_view bytes;
  bool base64 = false;
};

// The body made while sending, so a bucket of large photos is never held as
// one body: the same bytes as multipart_body for the same parts, with Base64
// text in place of the bytes where asked (multipart_body is this stream read
// out whole).
std::shared_ptr<net::BodyStream> multipart_stream(std::string_view boundary, const std::vector<StreamedPart>& parts);

// "multipart/form-data; boundary=<boundary>"
std::string multipart_content_type(std::string_view boundary);

}  // namespace tovani::cloudflare
