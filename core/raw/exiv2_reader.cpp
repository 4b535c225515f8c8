// The EXIF reader on Exiv2. Exiv2 reports trouble by throwing and by
// writing to stderr; both stop here. Its types never leave this file.
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "raw/exif_reader.hpp"
#include "raw/jpeg_markers.hpp"
#include "raw/primary_exif_block.hpp"
#include "raw/tiff_walk.hpp"

// Exiv2 0.27 hands images and I/O objects out as std::auto_ptr (its
// Image::AutoPtr and BasicIo::AutoPtr); clang flags every use of them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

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

// Containers whose EXIF Exiv2 reads from a stream: PNG and WebP, told by
// their magic before Exiv2 sees a byte. JPEGs are not among them (their
// Exif segment is taken out here), nor any RAW container of another layout
// (CR3, RAF, ORF, RW2, ...), which is left to our own RAW inspector even
// where Exiv2 could open it, so both readers agree on which file says what.
bool is_streamed_container(std::span<const std::uint8_t> head) {
  const auto starts = [&](std::size_t at, std::string_view magic) {
    return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
  };
  return starts(0, "\x89PNG\r\n\x1A\n") || (starts(0, "RIFF") && starts(8, "WEBP"));
}

bool is_jpeg(std::span<const std::uint8_t> head) { return head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8; }

std::optional<ExifBlock> read_metadata(Exiv2::Image& image) {
  image.readMetadata();
  const Exiv2::ExifData& data = image.exifData();
  if (data.empty()) return std::nullopt;
  return to_block(data);
}

// Exiv2's reads and seeks served from one of our sources with positioned
// reads: Exiv2 gets no path (nothing it opens can block on a FIFO) and
// never maps the file (a file that shrinks while mapped raises SIGBUS; here
// it is a short read). Read-only: writes fail.
class SourceIo final : public Exiv2::BasicIo {
 public:
  explicit SourceIo(const ByteSource& source) : source_(source) {}

  int open() override {
    position_ = 0;
    is_open_ = true;
    error_ = eof_ = false;
    return 0;
  }
  int close() override {
    is_open_ = false;
    return 0;
  }
  long write(const Exiv2::byte*, long) override { return 0; }
  long write(Exiv2::BasicIo&) override { return 0; }
  int putb(Exiv2::byte) override { return EOF; }

  Exiv2::DataBuf read(long count) override {
    // Exiv2 asks for counts taken from the file; none may exceed it.
    if (count < 0 || static_cast<std::uint64_t>(count) > source_.size()) throw Exiv2::Error(Exiv2::kerInvalidMalloc);
    Exiv2::DataBuf buffer(count);
    buffer.size_ = read(buffer.pData_, count);
    return buffer;
  }

  long read(Exiv2::byte* out, long count) override {
    if (count <= 0) return 0;
    const std::uint64_t size = source_.size();
    const std::uint64_t available = position_ < size ? size - position_ : 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), available));
    if (n < static_cast<std::size_t>(count)) eof_ = true;
    if (n == 0) return 0;
    if (source_.read_exact(position_, std::span(out, n))) {
      error_ = true;
      return 0;
    }
    position_ += n;
    return static_cast<long>(n);
  }

  int getb() override {
    Exiv2::byte b = 0;
    return read(&b, 1) == 1 ? b : EOF;
  }

  void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerErrorMessage, "read-only source"); }

  int seek(long offset, Position from) override {
    const auto size = static_cast<std::int64_t>(source_.size());
    std::int64_t base = 0;
    if (from == cur) base = static_cast<std::int64_t>(position_);
    if (from == end) base = size;
    const std::int64_t target = base + offset;
    if (target < 0) return 1;
    if (target > size) {
      eof_ = true;
      return 1;
    }
    position_ = static_cast<std::uint64_t>(target);
    eof_ = false;
    return 0;
  }

  Exiv2::byte* mmap(bool) override { throw Exiv2::Error(Exiv2::kerErrorMessage, "photo files are not mapped"); }
  int munmap() override { return 0; }
  long tell() const override { return static_cast<long>(position_); }
  std::size_t size() const override { return static_cast<std::size_t>(source_.size()); }
  bool isopen() const override { return is_open_; }
  int error() const override { return error_ ? 1 : 0; }
  bool eof() const override { return eof_; }
  std::string path() const override { return "photo file"; }

 private:
  const ByteSource& source_;
  std::uint64_t position_ = 0;
  bool is_open_ = false;
  bool error_ = false;
  bool eof_ = false;
};

class Exiv2Reader final : public ExifReader {
 public:
  std::optional<ExifBlock> read_file(const ByteSource& file) const override {
    try {
      initialise_exiv2();
      const WatchedSource watched(file);
      std::array<std::uint8_t, 12> buffer{};
      const auto head = std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), 12)));
      if (head.empty() || watched.read_exact(0, head)) return std::nullopt;
      std::optional<ExifBlock> block;
      if (has_standard_tiff_header(head)) {
        // Exiv2 would want the whole file in memory: hand it only what the
        // summary reads.
        if (const auto primary = primary_exif_block(watched)) block = read_tiff_block(*primary);
      } else if (is_jpeg(head)) {
        // Only the Exif segment, taken out by our own marker walk: Exiv2 on
        // the whole JPEG reads past the metadata a byte at a time and
        // rebuilds an ICC profile for every one of its segments.
        if (const auto exif = read_jpeg_exif_block(watched)) block = read_tiff_block(*exif);
      } else if (is_streamed_container(head)) {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new SourceIo(watched)));
        if (image.get() && (image->imageType() == Exiv2::ImageType::png ||
                            image->imageType() == Exiv2::ImageType::webp)) {
          block = read_metadata(*image);
        }
      }
      // A read that failed inside the file: what was found is not the file's.
      if (watched.read_failed()) return std::nullopt;
      return block;
    } catch (...) {
      return std::nullopt;
    }
  }

  std::optional<ExifBlock> read_jpeg(std::span<const std::uint8_t> bytes) const override {
    const auto exif = read_jpeg_exif_block(MemorySource(bytes));
    if (!exif) return std::nullopt;
    return read_tiff_block(*exif);
  }

  std::optional<ExifBlock> read_tiff_block(std::span<const std::uint8_t> bytes) const override {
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
 public:
  std::optional<ExifBlock> read_file(const ByteSource&) const override { return std::nullopt; }
  std::optional<ExifBlock> read_jpeg(std::span<const std::uint8_t>) const override { return std::nullopt; }
  std::optional<ExifBlock> read_tiff_block(std::span<const std::uint8_t>) const override { return std::nullopt; }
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
