#pragma once
// multipart/form-data bodies, written by hand so every byte is known.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// "multipart/form-data; boundary=<boundary>"
std::string multipart_content_type(std::string_view boundary);

}  // namespace tovani::cloudflare
