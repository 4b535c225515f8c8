// Races that a ThreadSanitizer build reports wholly inside libraries the
// tests go through. Those libraries are not built with the sanitizer: it
// sees their plain stores but not the atomics and fences that order them,
// so it reports races their own synchronisation rules out. A report with a
// frame of the project's code in its stacks is never suppressed here.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() { return ""; }
