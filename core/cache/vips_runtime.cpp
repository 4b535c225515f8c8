#include "cache/vips_runtime.hpp"

#include <vips/vector.h>

#include <array>
#include <mutex>
#include <string>

#include "util/allocator.hpp"
#include "util/text.hpp"

namespace tovani::cache {
namespace {

// libvips sizes the strips a picture streams through (and the buffers each
// stage of a pipeline keeps for them) by its tile height: 128 rows by
// default, with two strips in flight. A large preview of a 4000-pixel photo
// then holds some 16 MiB of rows in libvips and as much again in the
// allocator's churn, a decode per core: for a publish that is a quarter of
// a GiB beside the site, for nothing, as short strips stream as fast. Set
// through libvips' own command-line options, the only way it offers; a
// refusal only costs memory.
void use_short_strips() {
  GOptionContext* context = g_option_context_new(nullptr);
  GOptionGroup* group = g_option_group_new("vips", "", "", nullptr, nullptr);
  vips_add_option_entries(group);
  g_option_context_set_main_group(context, group);  // owns the group
  std::string program = "tovani";
  std::string tile = "--vips-tile-height=" + std::to_string(kStripRows);
  std::string fatstrip = "--vips-fatstrip-height=" + std::to_string(kStripRows);
  std::array<char*, 3> args{program.data(), tile.data(), fatstrip.data()};
  int count = static_cast<int>(args.size());
  char** argv = args.data();
  g_option_context_parse(context, &count, &argv, nullptr);
  g_option_context_free(context);
}

}  // namespace

Result<void> ensure_vips() {
  static std::once_flag once;
  static std::string start_error;
  std::call_once(once, [] {
    // Before libvips starts its threads, so that their arenas are bounded.
    configure_allocator();
    if (VIPS_INIT("tovani") != 0) {
      start_error = "cannot start the image library: " + std::string(vips_error_buffer());
      vips_error_clear();
      return;
    }
    // libvips' operation cache keys loads by file name and would hand back
    // the old pixels of a source edited in place; previews are cached on
    // disk by content key instead, so the in-memory cache only costs memory.
    vips_cache_set_max(0);
    use_short_strips();
    // Every caller makes previews side by side, one per core (the studio's
    // pool, the site builder's): one worker per picture already keeps every
    // core busy, and a worker per core for each picture would only multiply
    // the threads, the arenas they allocate from and the rows each one holds
    // in flight (a first publish peaked at twice the memory for no speed).
    vips_concurrency_set(kPictureThreads);
    // libvips' run-time vector code generator corrupts the heap when
    // previews are made on every core at once (its program compiler is not
    // safe under concurrent use); the plain C paths are only a little
    // slower. Off before any operation has built a vector program.
    vips_vector_set_enabled(FALSE);
    // libvips prints decoder warnings (corrupt data, truncation) to standard
    // error; the failures that matter come back as error values instead.
    g_log_set_handler(
        "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
  if (!start_error.empty()) return fail(CoreError::Image{start_error});
  return {};
}

CoreError vips_failure(std::string_view doing, std::string_view when_silent) {
  // The error buffer is process-wide; take and clear it in one step so the
  // next failure does not repeat this one's text.
  char* raw = vips_error_buffer_copy();
  std::string detail = raw != nullptr ? std::string(text::trim(raw)) : std::string();
  g_free(raw);
  if (detail.empty()) detail = when_silent;
  std::string message(doing);
  if (!detail.empty()) message += ": " + detail;
  return CoreError::Image{std::move(message)};
}

}  // namespace tovani::cache
