#include <gtest/gtest.h>

#include "fixtures/containers.hpp"
#include "fixtures/jpeg_builder.hpp"
#include "fixtures/tiff_builder.hpp"
#include "raw/tiff_walk.hpp"

namespace tovani::raw {
namespace {

using namespace tovani::fixtures;

Bytes jpeg(std::uint16_t width, std::uint16_t height) { return make_jpeg({.width = width, .height = height}); }

// A file whose Exif IFD holds `note` as its maker note, plus a small JPEG
// in IFD1 and optionally an extra blob (for absolute offsets).
struct NoteFile {
  TiffBuilder builder;
  std::size_t extra_blob = 0;
};

NoteFile file_with_note(const Bytes& note, const Bytes& extra = {}, bool little = true) {
  NoteFile f{TiffBuilder(little), 0};
  TiffBuilder& b = f.builder;
  const Bytes thumb = jpeg(160, 120);
  b.add_ifd({ascii(0x010F, "NIKON CORPORATION"), offset_to(0x8769, ifd_ref(1))});
  b.add_ifd({bytes_entry(0x927C, 7, note)});
  const std::size_t thumb_blob = b.add_blob(thumb);
  b.set_next(0, ifd_ref(b.add_ifd({offset_to(0x0201, blob_ref(thumb_blob)), longs(0x0202, {thumb.size()})})));
  if (!extra.empty()) f.extra_blob = b.add_blob(extra);
  return f;
}

// The Nikon preview IFD: orientation, JPEG offset (relative to the note's
// TIFF header, or the number given) and length.
Bytes nikon(const Bytes& preview, std::optional<std::uint32_t> offset_override = std::nullopt, bool little = true) {
  TiffBuilder inner(little);
  inner.add_ifd({offset_to(0x0011, ifd_ref(1))});
  // With an override the JPEG lies elsewhere in the file, not in the note.
  const std::size_t blob = offset_override ? 0 : inner.add_blob(preview);
  inner.add_ifd({shorts(0x0112, {6}),
                 offset_override ? longs(0x0201, {*offset_override}) : offset_to(0x0201, blob_ref(blob)),
                 longs(0x0202, {preview.size()})});
  return nikon_note(inner);
}

TEST(MakerNotes, NikonPreviewIfdJpegIsFoundRelativeToTheNoteHeader) {
  for (bool little : {true, false}) {
    const Bytes note = nikon(jpeg(1616, 1080), std::nullopt, little);
    const RawInfo info = walk_tiff_ifd(MemorySource(file_with_note(note).builder.build()));
    ASSERT_TRUE(info.preview.has_value());
    EXPECT_EQ(info.preview->width, 1616U);
    EXPECT_EQ(info.preview->orientation, 6);
  }
}

TEST(MakerNotes, NikonOffsetIsTriedAsAbsoluteWhenTheRelativeOneFails) {
  const Bytes preview = jpeg(1616, 1080);
  // First pass learns where the extra blob lands; the note's size does not change.
  const std::uint32_t absolute = file_with_note(nikon(preview, 0), preview).builder.offset_of(blob_ref(1));
  NoteFile f = file_with_note(nikon(preview, absolute), preview);
  ASSERT_EQ(f.builder.offset_of(blob_ref(f.extra_blob)), absolute);
  const RawInfo info = walk_tiff_ifd(MemorySource(f.builder.build()));
  ASSERT_TRUE(info.preview.has_value());
  EXPECT_EQ(info.preview->offset, absolute);
  EXPECT_EQ(info.preview->width, 1616U);
}

TEST(MakerNotes, BrokenNikonNotesAreSkipped) {
  Bytes bad_order = nikon(jpeg(1616, 1080));
  bad_order[10] = 'I', bad_order[11] = 'M';
  Bytes bad_magic = nikon(jpeg(1616, 1080));
  bad_magic[12] = 43;
  Bytes short_note = text_bytes("Nikon\0\x02\x10\0\0IIx");  // 13 bytes: too short
  for (const Bytes& note : {bad_order, bad_magic, short_note}) {
    const RawInfo info = walk_tiff_ifd(MemorySource(file_with_note(note).builder.build()));
    ASSERT_TRUE(info.preview.has_value());
    EXPECT_EQ(info.preview->width, 160U);  // the IFD1 thumbnail stays chosen
    EXPECT_EQ(info.metadata.camera, "NIKON CORPORATION");
  }
}

TEST(MakerNotes, OlympusPreviewTagInBothLayouts) {
  const Bytes preview = jpeg(1280, 960);
  for (bool new_layout : {true, false}) {
    for (bool little : {true, false}) {
      TiffBuilder inner(new_layout ? little : true);
      inner.set_prefix(new_layout ? olympus_new_prefix(little) : olympus_old_prefix());
      const std::size_t blob = inner.add_blob(preview);
      inner.add_ifd({pointer_entry(0x0100, 7, static_cast<std::uint32_t>(preview.size()), blob_ref(blob))});
      // The old layout uses the file's byte order: the outer file is little-endian here.
      const RawInfo info = walk_tiff_ifd(MemorySource(file_with_note(inner.build(), {}, true).builder.build()));
      ASSERT_TRUE(info.preview.has_value()) << new_layout << little;
      EXPECT_EQ(info.preview->width, 1280U);
      EXPECT_EQ(info.preview->orientation, std::nullopt);
    }
  }
}

TEST(MakerNotes, OlympusCameraSettingsPreview) {
  const Bytes preview = jpeg(3200, 2400);
  TiffBuilder inner(true);
  inner.set_prefix(olympus_new_prefix(true));
  const std::size_t blob = inner.add_blob(preview);
  inner.add_ifd({offset_to(0x2020, ifd_ref(1), 13)});
  inner.add_ifd({offset_to(0x0101, blob_ref(blob)), longs(0x0102, {preview.size()})});
  const RawInfo info = walk_tiff_ifd(MemorySource(file_with_note(inner.build()).builder.build()));
  ASSERT_TRUE(info.preview.has_value());
  EXPECT_EQ(info.preview->width, 3200U);
}

TEST(MakerNotes, RepeatedNotesAreReadOnce) {
  const Bytes note = nikon(jpeg(1616, 1080));
  TiffBuilder b;
  b.add_ifd({ascii(0x010F, "NIKON CORPORATION"), offset_to(0x8769, ifd_ref(1))});
  const std::size_t blob = b.add_blob(note);
  // 500 maker-note entries naming one note: its IFDs count as visited once.
  b.add_ifd(std::vector<TiffEntry>(500, pointer_entry(0x927C, 7, static_cast<std::uint32_t>(note.size()), blob_ref(blob))));
  const Bytes bytes = b.build();
  const MemorySource memory(bytes);
  const CountingSource counting(memory);
  const RawInfo info = walk_tiff_ifd(counting);
  ASSERT_TRUE(info.preview.has_value());
  EXPECT_EQ(info.preview->width, 1616U);
  // 500 note headers, then one note IFD, one preview IFD and one JPEG check.
  EXPECT_LT(counting.reads(), 600U);
}

TEST(MakerNotes, OtherNotesAreIgnored) {
  Bytes note = text_bytes("Canon");
  note.resize(64, 0);
  const RawInfo info = walk_tiff_ifd(MemorySource(file_with_note(note).builder.build()));
  EXPECT_EQ(info.preview->width, 160U);
}

}  // namespace
}  // namespace tovani::raw
