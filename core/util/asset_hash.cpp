#include "util/asset_hash.hpp"

#include <blake3.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>

#include "util/text.hpp"

namespace tovani::crypto {
namespace {

// Base64 is made in slices of whole 3-byte groups, so the slices join into
// the same text that one pass would give.
constexpr std::size_t kSliceBytes = 3 * 16 * 1024;

template <class Sink>
void base64_slices(std::string_view bytes, Sink&& sink) {
  std::array<unsigned char, kSliceBytes / 3 * 4 + 1> out{};
  while (!bytes.empty()) {
    const auto slice = bytes.substr(0, kSliceBytes);
    const int written = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(slice.data()),
                                        static_cast<int>(slice.size()));
    sink(std::string_view(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written)));
    bytes.remove_prefix(slice.size());
  }
}

// BLAKE3 picks its code for the CPU on first use and keeps the features it
// read in a plain global, which threads hashing at once would each write.
// One keyed hash of nothing, made under a static's guard before the first
// real hash on any thread, fills it: threads after it only read it. (Keyed,
// so that it is not counted as an asset hash where tests count them.)
void read_cpu_features_once() {
  static const bool read = [] {
    blake3_hasher hasher;
    const std::array<std::uint8_t, BLAKE3_KEY_LEN> key{};
    blake3_hasher_init_keyed(&hasher, key.data());
    std::array<unsigned char, BLAKE3_OUT_LEN> digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return true;
  }();
  (void)read;
}

}  // namespace

std::string file_extension(std::string_view site_path) {
  const auto slash = site_path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? site_path : site_path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return text::ascii_lower(name.substr(dot + 1));
}

std::string base64_encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  base64_slices(bytes, [&](std::string_view piece) { text += piece; });
  return text;
}

std::string compute_cf_asset_hash(std::string_view bytes, std::string_view site_path) {
  read_cpu_features_once();
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  base64_slices(bytes, [&](std::string_view piece) { blake3_hasher_update(&hasher, piece.data(), piece.size()); });
  const std::string ext = file_extension(site_path);
  blake3_hasher_update(&hasher, ext.data(), ext.size());
  std::array<unsigned char, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())).substr(0, 32);
}

}  // namespace tovani::crypto
