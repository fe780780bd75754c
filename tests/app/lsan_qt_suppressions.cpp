// Leaks inside system libraries that Qt loads (fontconfig keeps its caches
// until exit) are not ours; only LeakSanitizer ever calls this.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libdbus\n";
}
