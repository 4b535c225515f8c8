#pragma once
// Unsigned integers read from bytes in a stated byte order, for the walkers
// of file formats (TIFF, JPEG, ISO media boxes, PNG, WebP). The caller has
// checked that the bytes are there.
#include <cstdint>

namespace tovani::byte_order {

constexpr std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

constexpr std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

constexpr std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

constexpr std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::uint32_t le24(const std::uint8_t* p) {
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

constexpr std::uint32_t le32(const std::uint8_t* p) { return le24(p) | (std::uint32_t{p[3]} << 24); }

// In the order a TIFF header names: little-endian ("II") or big-endian ("MM").
constexpr std::uint16_t read16(const std::uint8_t* p, bool little) { return little ? le16(p) : be16(p); }
constexpr std::uint32_t read32(const std::uint8_t* p, bool little) { return little ? le32(p) : be32(p); }

}  // namespace tovani::byte_order
