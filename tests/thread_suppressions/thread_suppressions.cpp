// Races that a ThreadSanitizer build reports inside libraries the tests go
// through. Those libraries are not built with the sanitizer, and glib's
// mutexes and conditions wait on futexes of their own rather than through
// pthreads, so the sanitizer sees neither their locks nor their atomics:
// every access ordered by them looks unordered. A report is dropped when a
// frame of its stacks lies in one of these libraries, including a callback
// of ours that libvips runs on one of its own threads, whose ordering glib
// provides.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
  return
      // libvips runs each picture on worker threads of its own, which glib
      // starts, locks and wakes.
      "race:libglib-2.0.so\n"
      "race:libgobject-2.0.so\n"
      "race:libgio-2.0.so\n"
      "race:libvips.so\n"
      // The decoders libvips calls on those threads, built without frame
      // pointers: their stacks stop before reaching libvips or glib.
      "race:libjpeg.so\n"
      "race:libheif.so\n"
      "race:libx265.so\n"
      "race:vips-heif.so\n"
      "race:libpng16.so\n"
      "race:libwebp.so\n"
      "race:libwebpdemux.so\n"
      "race:libwebpmux.so\n"
      "race:libz.so\n"
      // Qt orders its own threads (the offscreen platform, the thread pool
      // behind its image reading) with atomics built without the sanitizer.
      "race:libQt6Core.so\n"
      "race:libQt6Gui.so\n";
}

#ifdef TOVANI_LLVM_SYMBOLIZER
// Suppressions that name a library match only symbolized reports.
extern "C" const char* __tsan_default_options();
extern "C" const char* __tsan_default_options() { return "external_symbolizer_path=" TOVANI_LLVM_SYMBOLIZER; }
#endif
