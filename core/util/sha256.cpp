#include "util/sha256.hpp"

#include <openssl/evp.h>

#include "util/text.hpp"

namespace tovani::crypto {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // EVP_Digest with SHA-256 cannot fail short of memory exhaustion.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string sha256_hex(std::string_view bytes) {
  const auto digest = sha256(bytes);
  return text::hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

}  // namespace tovani::crypto
