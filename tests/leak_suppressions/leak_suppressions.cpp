// Leaks that a sanitizer build finds wholly inside libraries the tests go
// through: memory those libraries allocate and keep for themselves, which
// the project never owns and has no way to free.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return
      // The HEIF encoder that libvips loads keeps one allocation for the
      // life of the process.
      "leak:libx265.so\n"
      // Every item a Secret Service search returns is made through gio's
      // asynchronous initialisation, which leaves a small allocation of its
      // own behind per item. Matching the item's constructor needs the
      // whole stack, not glib's first frame: see tests/secrets.
      "leak:secret_item_new_for_dbus_path\n"
      // Qt's font fallback asks fontconfig for patterns that fontconfig
      // keeps in caches of its own. The project never calls fontconfig, so
      // memory fontconfig allocated is never the project's to free.
      "leak:libfontconfig.so\n";
}

#ifdef TOVANI_LLVM_SYMBOLIZER
// Suppressions that name a function match only symbolized reports.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "external_symbolizer_path=" TOVANI_LLVM_SYMBOLIZER; }
#endif
