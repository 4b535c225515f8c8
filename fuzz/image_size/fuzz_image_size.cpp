// The header size reader sees every file in the user's photo folders: it
// must stay within its input and never crash on what it finds there.
#include <cstddef>
#include <cstdint>
#include <span>

#include "scanner/image_size.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto found = tovani::scanner::read_image_size(std::span<const unsigned char>(data, size));
  if (found && (found->width == 0 || found->height == 0)) __builtin_trap();
  return 0;
}
