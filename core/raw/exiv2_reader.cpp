// The EXIF parser on Exiv2: it gets bare TIFF blocks only, already cut
// down to the summary's entries. Exiv2 reports trouble by throwing and by
// writing to stderr; both stop here. Its types never leave this file.
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "raw/exif_reader.hpp"
#include "raw/tiff_walk.hpp"

namespace tovani::raw {
namespace {

void ignore_log(int, const char*) {}

// Exiv2's process-wide set-up, done once: the XMP toolkit must be
// initialised before threads use it, and its warnings would otherwise go to
// the console for every odd file. Its BMFF (HEIF) parser stays off: it
// recurses into nested boxes keeping every level's buffer, so a small file
// of nested boxes needs memory quadratic in its size, and no photo the
// studio lists needs it (a HEIF named .jpg is not a JPEG).
void initialise_exiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(ignore_log);
    Exiv2::XmpParser::initialize();
  });
}

bool is_summary_tag(std::uint16_t tag) {
  switch (tag) {
    case exif_tag::make:
    case exif_tag::model:
    case exif_tag::orientation:
    case exif_tag::date_time:
    case exif_tag::exposure_time:
    case exif_tag::f_number:
    case exif_tag::iso:
    case exif_tag::date_time_original:
    case exif_tag::focal_length:
      return true;
    default:
      return false;
  }
}

ExifField to_field(const Exiv2::Exifdatum& datum, ExifDirectory directory) {
  ExifField field;
  field.directory = directory;
  field.tag = datum.tag();
  field.type = static_cast<std::uint16_t>(datum.typeId());
  const Exiv2::Value& value = datum.value();
  const long count = value.count();
  switch (field.type) {
    case tiff_type::ascii:
    case tiff_type::undefined: {
      std::vector<Exiv2::byte> bytes(static_cast<std::size_t>(value.size()));
      if (!bytes.empty()) value.copy(bytes.data(), Exiv2::littleEndian);
      field.text.assign(bytes.begin(), bytes.end());
      if (field.type == tiff_type::ascii) {
        if (const auto nul = field.text.find('\0'); nul != std::string::npos) field.text.resize(nul);
      }
      break;
    }
    case tiff_type::rational:
      if (const auto* r = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
        for (const auto& [n, d] : r->value_) field.rationals.push_back({n, d});
      }
      break;
    case tiff_type::srational:
      if (const auto* r = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
        for (const auto& [n, d] : r->value_) field.rationals.push_back({n, d});
      }
      break;
    case tiff_type::float_:
    case tiff_type::double_:
      for (long i = 0; i < count; ++i) field.reals.push_back(static_cast<double>(value.toFloat(i)));
      break;
    default:
      for (long i = 0; i < count; ++i) field.integers.push_back(static_cast<std::int64_t>(value.toLong(i)));
      break;
  }
  return field;
}

// Only the primary image's IFD0 ("Image") and its Exif IFD ("Photo"):
// the thumbnail's IFD1 and any further IFDs are never consulted.
ExifBlock to_block(const Exiv2::ExifData& data) {
  ExifBlock block;
  for (const Exiv2::Exifdatum& datum : data) {
    if (!is_summary_tag(datum.tag())) continue;
    const std::string group = datum.groupName();
    if (group == "Image") {
      block.fields.push_back(to_field(datum, ExifDirectory::ifd0));
    } else if (group == "Photo") {
      block.fields.push_back(to_field(datum, ExifDirectory::exif));
    }
  }
  return block;
}

class Exiv2Reader final : public ExifReader {
  std::optional<ExifBlock> parse_summary_block(std::span<const std::uint8_t> bytes) const override {
    try {
      initialise_exiv2();
      if (bytes.empty()) return std::nullopt;
      Exiv2::ExifData data;
      Exiv2::ExifParser::decode(data, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      if (data.empty()) return std::nullopt;
      return to_block(data);
    } catch (...) {
      return std::nullopt;
    }
  }
};

class NullReader final : public ExifReader {
  std::optional<ExifBlock> parse_summary_block(std::span<const std::uint8_t>) const override { return std::nullopt; }
};

}  // namespace

const ExifReader& exiv2_exif_reader() {
  static const Exiv2Reader reader;
  return reader;
}

const ExifReader& null_exif_reader() {
  static const NullReader reader;
  return reader;
}

}  // namespace tovani::raw
