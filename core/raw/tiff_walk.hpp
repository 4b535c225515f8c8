#pragma once
// The bounded walk over a TIFF-family RAW file (ARW, CR2, NEF, DNG, ORF,
// RW2, plain TIFF): IFD chains, SubIFDs, Exif IFDs and the Nikon and
// Olympus maker notes, collecting metadata and the best embedded JPEG.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "raw/byte_source.hpp"
#include "raw/raw_info.hpp"

namespace tovani::raw {

inline constexpr int kMaxIfdsPerChain = 16;
inline constexpr int kMaxIfdsPerFile = 64;
inline constexpr std::uint16_t kMaxIfdEntries = 512;
inline constexpr std::uint64_t kMaxIfdTableBytes = 512 * 1024;
inline constexpr std::uint64_t kMaxMainValueBytes = 1024;
inline constexpr std::uint64_t kMaxMakerNoteValueBytes = 64;
inline constexpr std::uint64_t kMaxMakerNoteSubValueBytes = 256;
inline constexpr std::size_t kMaxSubIfds = 16;

// True when `head` begins with a standard TIFF header: 49 49 2A 00
// (little-endian) or 4D 4D 00 2A (big-endian). RAW layouts such as ORF and
// RW2 change the 42 and are TIFF-family files without one.
bool has_standard_tiff_header(std::span<const std::uint8_t> head);

// Size in bytes of TIFF type 1 to 13; 0 for any other type.
std::uint64_t tiff_type_size(std::uint16_t type);

// One IFD entry as stored.
struct IfdEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::array<std::uint8_t, 4> value_field{};  // the value itself, or where it lies
};

struct Ifd {
  std::vector<IfdEntry> entries;
  std::uint32_t next_offset = 0;
};

struct IfdReadOptions {
  bool little_endian = true;
  std::uint64_t value_base = 0;       // added to value offsets (maker notes use relative offsets)
  std::uint64_t max_value_bytes = kMaxMainValueBytes;
};

// One 12-byte entry as stored, in the given byte order.
IfdEntry decode_ifd_entry(const std::uint8_t* bytes, bool little_endian);

// Reads the IFD (entry table and next-IFD offset) at an absolute offset;
// none when it is unreadable. Values are loaded on demand (load_entry_value)
// so that entries nobody uses cost no reads.
std::optional<Ifd> read_ifd(const ByteSource& source, std::uint64_t offset, const IfdReadOptions& options);

// The value field read as one 32-bit number in the given byte order.
std::uint32_t value_field_number(const IfdEntry& entry, bool little_endian);

// The entry's value bytes when its type is 1 to 13, its count is not 0 and
// it is at most `options.max_value_bytes` long: inline up to 4 bytes, else
// at value_base + the offset held in the value field, within the source.
std::optional<std::vector<std::uint8_t>> load_entry_value(const ByteSource& source, const IfdEntry& entry,
                                                          const IfdReadOptions& options);

// SHORT as 16-bit, LONG and IFD as 32-bit; other types give nothing. At most `max_count` numbers.
std::vector<std::uint32_t> entry_numbers(const ByteSource& source, const IfdEntry& entry,
                                         const IfdReadOptions& options, std::size_t max_count);
std::vector<std::uint32_t> value_numbers(std::span<const std::uint8_t> value, std::uint16_t type,
                                         bool little_endian, std::size_t max_count);

// The first of entry_numbers; none when there is none.
std::optional<std::uint32_t> entry_first_number(const ByteSource& source, const IfdEntry& entry,
                                                const IfdReadOptions& options);

// The first number as an EXIF orientation, when it is 1 to 8.
std::optional<std::uint8_t> entry_orientation(const ByteSource& source, const IfdEntry& entry,
                                              const IfdReadOptions& options);

// An EXIF RATIONAL: the entry's first 8 value bytes as two 32-bit numbers in
// the file's byte order, whatever type the entry declares (cameras store
// these with odd types). None when the value is shorter or the denominator
// is 0, which no summary text can show.
struct TiffRational {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
};
std::optional<TiffRational> entry_rational(const ByteSource& source, const IfdEntry& entry,
                                           const IfdReadOptions& options);

// The entry's rational through a summary formatter (format_exposure ...);
// none when there is no usable rational or the formatter gives none.
using RationalFormatter = std::optional<std::string> (*)(std::uint32_t numerator, std::uint32_t denominator);
std::optional<std::string> entry_rational_text(const ByteSource& source, const IfdEntry& entry,
                                               const IfdReadOptions& options, RationalFormatter format);

// The entry's value as a TIFF text (tiff_text); none when it cannot be loaded.
std::optional<std::string> entry_text(const ByteSource& source, const IfdEntry& entry, const IfdReadOptions& options);

// Bytes up to the first NUL, as UTF-8 with invalid sequences replaced, trimmed.
std::string tiff_text(std::span<const std::uint8_t> bytes);

// Walks a file that starts with a TIFF-family header; the empty RawInfo for
// anything else. Only metadata and the chosen candidate: the preview's own
// EXIF is read by the inspection.
RawInfo walk_tiff_ifd(const ByteSource& source);

}  // namespace tovani::raw
