#include "raw/container_exif.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "util/byte_order.hpp"

namespace tovani::raw {
namespace {

using byte_order::be32;
using byte_order::le32;

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1A\n", 8};
constexpr std::string_view kExifHeader{"Exif\0\0", 6};
// Text keywords are 1 to 79 bytes and end with a NUL.
constexpr std::size_t kMaxKeywordBytes = 80;
constexpr std::array<std::string_view, 2> kRawProfileKeywords{"Raw profile type exif", "Raw profile type APP1"};

bool equals(const std::uint8_t* bytes, std::string_view text) {
  return std::memcmp(bytes, text.data(), text.size()) == 0;
}

std::span<const std::uint8_t> after(std::span<const std::uint8_t> bytes, std::size_t n) {
  return n <= bytes.size() ? bytes.subspan(n) : std::span<const std::uint8_t>{};
}

// Where `needle` first stands in `bytes`; none when nowhere.
std::optional<std::size_t> find(std::span<const std::uint8_t> bytes, std::string_view needle) {
  const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end(),
                              [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  if (at == bytes.end()) return std::nullopt;
  return static_cast<std::size_t>(at - bytes.begin());
}

// Inflates a zlib stream, stopping once `cap` bytes came out: a small
// chunk that inflates to gigabytes costs no more than the cap.
std::vector<std::uint8_t> inflate_capped(std::span<const std::uint8_t> packed, std::uint64_t cap) {
  std::vector<std::uint8_t> out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return out;
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  std::size_t room = 64 * 1024;
  for (;;) {
    const std::size_t done = out.size();
    const auto grow = static_cast<std::size_t>(std::min<std::uint64_t>(room, cap - done));
    if (grow == 0) break;
    out.resize(done + grow);
    stream.next_out = out.data() + done;
    stream.avail_out = static_cast<uInt>(grow);
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.resize(done + grow - stream.avail_out);
    if (status != Z_OK) break;  // the end of the stream, damaged data, or no progress
    room *= 2;
  }
  inflateEnd(&stream);
  return out;
}

// The text of a tEXt, zTXt or iTXt chunk whose keyword ends at `keyword_end`
// (its NUL): as stored, or inflated. An iTXt's text is given back as it
// stands, not decoded as hexadecimal.
struct ChunkText {
  std::vector<std::uint8_t> bytes;
  bool is_hexadecimal = true;
};

std::optional<ChunkText> chunk_text(std::string_view type, std::span<const std::uint8_t> data,
                                    std::size_t keyword_end) {
  const auto rest = after(data, keyword_end + 1);
  if (type == "tEXt") return ChunkText{{rest.begin(), rest.end()}, true};
  if (type == "zTXt") {
    if (rest.empty() || rest[0] != 0) return std::nullopt;  // method 0 (zlib) only
    return ChunkText{inflate_capped(after(rest, 1), kMaxExifTextBytes), true};
  }
  // iTXt: compression flag and method, then language and translated keyword, each ending with a NUL.
  if (rest.size() < 2) return std::nullopt;
  const bool compressed = rest[0] != 0;
  auto tail = after(rest, 2);
  for (int field = 0; field < 2; ++field) {
    const auto nul = std::find(tail.begin(), tail.end(), std::uint8_t{0});
    if (nul == tail.end()) return std::nullopt;
    tail = after(tail, static_cast<std::size_t>(nul - tail.begin()) + 1);
  }
  if (compressed) return ChunkText{inflate_capped(tail, kMaxExifTextBytes), false};
  return ChunkText{{tail.begin(), tail.end()}, false};
}

// The TIFF block of a raw-profile text: what follows the first "Exif\0\0".
std::optional<std::vector<std::uint8_t>> raw_profile_block(const ChunkText& text) {
  std::optional<std::vector<std::uint8_t>> decoded;
  std::span<const std::uint8_t> profile = text.bytes;
  if (text.is_hexadecimal) {
    decoded = decode_raw_profile(text.bytes, kMaxContainerExifBytes + kExifHeader.size());
    if (!decoded) return std::nullopt;
    profile = *decoded;
  }
  const auto header = find(profile, kExifHeader);
  if (!header) return std::nullopt;
  const auto block = after(profile, *header + kExifHeader.size());
  if (block.empty()) return std::nullopt;
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), kMaxContainerExifBytes));
  return std::vector<std::uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length));
}

// The chunk's keyword, when it names a raw EXIF profile: where its NUL stands.
std::optional<std::size_t> raw_profile_keyword(const ByteSource& file, std::uint64_t data, std::uint32_t length) {
  std::array<std::uint8_t, kMaxKeywordBytes> keyword{};
  const auto head = std::span(keyword).first(std::min<std::size_t>(length, keyword.size()));
  if (head.size() < kRawProfileKeywords[0].size() + 1 || file.read_exact(data, head)) return std::nullopt;
  const bool named = std::any_of(kRawProfileKeywords.begin(), kRawProfileKeywords.end(),
                                 [&](std::string_view name) { return equals(head.data(), name); });
  if (!named) return std::nullopt;
  const auto nul = std::find(head.begin(), head.end(), std::uint8_t{0});
  if (nul == head.end()) return std::nullopt;
  return static_cast<std::size_t>(nul - head.begin());
}

std::optional<std::vector<std::uint8_t>> read_capped(const ByteSource& file, std::uint64_t offset, std::uint64_t length,
                                                     std::uint64_t cap) {
  return read_file_range(file, offset, std::min(length, cap), cap);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_raw_profile(std::span<const std::uint8_t> text, std::uint64_t cap) {
  std::size_t at = 1;  // past the leading line break
  const auto ended = [&] { return at >= text.size(); };
  while (!ended() && text[at] != '\n') ++at;  // the profile's name
  ++at;
  while (!ended() && (text[at] == '\0' || text[at] == ' ' || text[at] == '\n')) ++at;
  if (ended()) return std::nullopt;
  std::uint64_t length = 0;
  while (!ended() && text[at] >= '0' && text[at] <= '9') {
    length = length * 10 + static_cast<std::uint64_t>(text[at] - '0');
    if (length > text.size()) return std::nullopt;  // more digits than the text could hold
    ++at;
  }
  ++at;  // the line break after the length
  if (length == 0 || ended()) return std::nullopt;
  const auto wanted = static_cast<std::size_t>(std::min(length, cap));
  std::vector<std::uint8_t> out;
  out.reserve(wanted);
  int high = -1;
  while (out.size() < wanted) {
    if (ended() || text[at] == '\0') return std::nullopt;
    const std::uint8_t c = text[at++];
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (nibble < 0) continue;  // line breaks and other padding
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> png_exif_block(const ByteSource& file) {
  const std::uint64_t size = file.size();
  std::array<std::uint8_t, 8> signature{};
  if (size < signature.size() || file.read_exact(0, signature) || !equals(signature.data(), kPngSignature)) {
    return std::nullopt;
  }
  bool text_tried = false;
  for (std::uint64_t at = signature.size(); size - at >= 12;) {
    std::array<std::uint8_t, 8> header{};
    if (file.read_exact(at, header)) return std::nullopt;
    const std::uint32_t length = be32(header.data());
    const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
    const std::uint64_t data = at + 8;
    if (length > 0x7FFFFFFFu || length > size - data || type == "IEND") return std::nullopt;
    if (type == "eXIf") return read_capped(file, data, length, kMaxContainerExifBytes);
    if (!text_tried && (type == "tEXt" || type == "zTXt" || type == "iTXt")) {
      if (const auto keyword_end = raw_profile_keyword(file, data, length)) {
        // Only the first raw profile is decoded, whatever it holds.
        text_tried = true;
        const auto stored = read_capped(file, data, length, kMaxExifTextBytes);
        if (!stored) return std::nullopt;
        if (const auto text = chunk_text(type, *stored, *keyword_end)) {
          if (auto block = raw_profile_block(*text)) return block;
        }
      }
    }
    at = data + length + 4;  // past the CRC
    if (at > size) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> webp_exif_block(const ByteSource& file) {
  const std::uint64_t size = file.size();
  std::array<std::uint8_t, 12> riff{};
  if (size < riff.size() || file.read_exact(0, riff) || !equals(riff.data(), "RIFF") ||
      !equals(riff.data() + 8, "WEBP")) {
    return std::nullopt;
  }
  for (std::uint64_t at = riff.size(); size - at >= 8;) {
    std::array<std::uint8_t, 8> header{};
    if (file.read_exact(at, header)) return std::nullopt;
    const std::uint64_t length = le32(header.data() + 4);
    const std::uint64_t data = at + 8;
    if (equals(header.data(), "EXIF")) {
      auto payload = read_capped(file, data, std::min(length, size - data), kMaxContainerExifBytes);
      if (!payload) return std::nullopt;
      std::optional<std::size_t> start;
      if (const auto exif = find(*payload, kExifHeader)) {
        start = *exif + kExifHeader.size();
      } else if (const auto little = find(*payload, std::string_view("II*\0", 4))) {
        start = little;
      } else {
        start = find(*payload, std::string_view("MM\0*", 4));
      }
      if (!start || *start >= payload->size()) return std::nullopt;
      payload->erase(payload->begin(), payload->begin() + static_cast<std::ptrdiff_t>(*start));
      return payload;
    }
    const std::uint64_t next = data + length + (length & 1);  // chunks are padded to an even length
    if (next > size) return std::nullopt;
    at = next;
  }
  return std::nullopt;
}

}  // namespace tovani::raw
