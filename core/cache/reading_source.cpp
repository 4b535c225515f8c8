/*
 * Connects a raw::ByteSource to libvips through a custom source whose read and seek signals share
 * one heap-held State, which holds the current position, the count of bytes handed over and the
 * first read error. The constructor connects both handlers with that State as their data, and the
 * destructor disconnects them. Reads stop at the size the ByteSource reports, and a read at or
 * past it returns 0, which libvips takes as the end of the input.
 */
#include "cache/reading_source.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

namespace tovani::cache {

ReadingSource::ReadingSource(const raw::ByteSource& bytes)
    : state_(std::make_unique<State>(State{bytes, 0, 0, {}})), source_(vips_source_custom_new()) {
  // With no source there is nothing to connect; get() then returns null for the caller to check.
  if (!source_) return;
  g_signal_connect(source_.get(), "read", G_CALLBACK(&ReadingSource::on_read), state_.get());
  g_signal_connect(source_.get(), "seek", G_CALLBACK(&ReadingSource::on_seek), state_.get());
}

ReadingSource::~ReadingSource() {
  // An image made from the source may outlive this object by a reference
  // libvips still holds; from now on its reads find the end of the input.
  if (source_) g_signal_handlers_disconnect_by_data(source_.get(), state_.get());
}

gint64 ReadingSource::on_read(VipsSourceCustom*, void* buffer, gint64 length, gpointer data) {
  State& state = *static_cast<State*>(data);
  const std::uint64_t size = state.bytes.size();
  // Returning 0 means end of input: with size 100 and position 100 any length gives 0.
  if (length <= 0 || state.position >= size) return 0;
  // Clipped to what remains: size 100, position 90 and length 64 read 10 bytes.
  const std::uint64_t wanted = std::min(static_cast<std::uint64_t>(length), size - state.position);
  const std::span out(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(wanted));
  if (const std::error_code error = state.bytes.read_exact(state.position, out)) {
    // Only the first failure is kept, so a later one cannot hide its cause; -1 makes libvips fail
    // the load.
    if (!state.error) state.error = error;
    return -1;
  }
  state.position += wanted;
  state.bytes_read += wanted;
  return static_cast<gint64>(wanted);
}

gint64 ReadingSource::on_seek(VipsSourceCustom*, gint64 offset, int whence, gpointer data) {
  State& state = *static_cast<State*>(data);
  const auto size = static_cast<gint64>(state.bytes.size());
  gint64 base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<gint64>(state.position); break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  // Checks the target against 0 and the size without forming base + offset first, so the sum
  // cannot overflow: with size 100 and SEEK_END, offset -30 lands at 70 and offset 1 fails.
  if ((offset < 0 && base < -offset) || (offset > 0 && base > size - offset)) return -1;
  state.position = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

}  // namespace tovani::cache
