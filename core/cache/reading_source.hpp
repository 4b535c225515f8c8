#pragma once
// A libvips source that reads the picture through a ByteSource with plain
// positioned reads. libvips is never given a descriptor, so it cannot map
// the photo: a file shortened while it is decoded becomes a read error
// here instead of a SIGBUS in a mapping, and nothing past the size measured
// when the file was opened is ever read.
#include <cstdint>
#include <memory>
#include <system_error>

#include "cache/vips_runtime.hpp"
#include "raw/byte_source.hpp"

namespace tovani::cache {

class ReadingSource {
 public:
  // `bytes` must outlive this object and every image made from it.
  explicit ReadingSource(const raw::ByteSource& bytes);
  ~ReadingSource();
  ReadingSource(const ReadingSource&) = delete;
  ReadingSource& operator=(const ReadingSource&) = delete;

  // Null when libvips could not make the source.
  VipsSource* get() const { return VIPS_SOURCE(source_.get()); }

  // The first failed read, if any (libvips only sees that a read failed).
  std::error_code read_error() const { return state_->error; }
  std::uint64_t bytes_read() const { return state_->bytes_read; }

 private:
  struct State {
    const raw::ByteSource& bytes;
    std::uint64_t position = 0;
    std::uint64_t bytes_read = 0;
    std::error_code error;
  };
  static gint64 on_read(VipsSourceCustom*, void* buffer, gint64 length, gpointer state);
  static gint64 on_seek(VipsSourceCustom*, gint64 offset, int whence, gpointer state);

  // Heap-held so the signal handlers' pointer stays valid for the source's life.
  std::unique_ptr<State> state_;
  VipsPtr<VipsSourceCustom> source_;
};

}  // namespace tovani::cache
