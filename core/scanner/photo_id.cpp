#include "scanner/photo_id.hpp"

#include <cstdlib>
#include <memory>

#include "util/regular_file.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"

namespace tovani::scanner {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

std::string canonical_directory_text(const std::filesystem::path& directory) {
  // An empty directory is the working directory (a photo file given by a
  // bare relative name). A path holding a NUL byte would resolve another
  // directory: it stays as walked.
  const std::string& given = directory.native();
  std::unique_ptr<char, FreeDeleter> resolved;
  if (!has_nul_byte(directory)) resolved.reset(::realpath(given.empty() ? "." : given.c_str(), nullptr));
  return text::utf8_lossy(resolved ? std::string_view(resolved.get()) : std::string_view(given));
}

std::string photo_id_from(std::string_view directory_text, std::string_view lower_stem) {
  std::string input;
  input.reserve(directory_text.size() + 1 + lower_stem.size());
  input.append(directory_text);
  input.push_back('\0');
  input.append(lower_stem);
  const auto digest = crypto::sha256(input);
  return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), 8));
}

}  // namespace tovani::scanner
